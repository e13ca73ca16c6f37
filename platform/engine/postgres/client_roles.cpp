#include "engine/postgres/client_roles.h"

#include "engine/engine_error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

namespace engine::postgres {
namespace {

// Role names are the server's own (63 bytes at most) and stand unquoted in the options of a
// connection: the database's name in lower case, when it is made of [a-z0-9_] and short; else
// its letters folded to those, cut short, and a hash of the name, so that two databases never
// share a group.
QString roleBase(const QString& database) {
    const QString name = database.toLower();
    QString base;
    for (const QChar c : name)
        base += (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ? c : u'_';
    if (base == name && base.size() <= 40)
        return base;
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    return base.left(31) + u'_' + QString::fromLatin1(hash.toHex().left(8));
}

// A session's role may log in for a day: long enough for any clock between the two machines,
// short enough that a role left by a killed program is soon dropped.
constexpr int kSessionRoleValidSeconds = 24 * 60 * 60;

QString randomHex(int bytes) {
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), bytes / 4);
    return QString::fromLatin1(random.toHex());
}

struct LoginState {
    bool mayCreateRoles = false;
    bool rightsGranted = false;
};

// Whether the login may create roles, and whether the database's group has the rights on what
// the login makes (granted last, so it stands for all of them).
LoginState loginState(const AdminConnection& database, const QString& group) {
    const TextRows rows = database.exec(
        QStringLiteral("SELECT r.rolcreaterole OR r.rolsuper, EXISTS (SELECT 1 FROM "
                       "pg_default_acl d, aclexplode(d.defaclacl) a WHERE d.defaclrole = r.oid "
                       "AND d.defaclnamespace = 0 AND d.defaclobjtype = 'r' AND a.grantee = "
                       "(SELECT oid FROM pg_roles WHERE rolname = $1)) "
                       "FROM pg_roles r WHERE r.rolname = current_user"),
        {group});
    return {rows.value(0).value(0) == u"t", rows.value(0).value(1) == u"t"};
}

[[noreturn]] void mayNotCreateRoles(const QString& login) {
    throw EngineError(ErrorCode::PermissionDenied,
                      u"The PostgreSQL login '"_qs + login +
                          u"' may not create roles: client sessions run under roles that the "
                          u"login makes for them. Give it the right: ALTER ROLE "_qs +
                          quotedName(login) + u" CREATEROLE"_qs);
}

void grantOnSchema(const AdminConnection& database, const QString& schema, const QString& group) {
    // group is quoted already.
    const QString in = u" IN SCHEMA "_qs + quotedName(schema) + u" TO "_qs + group;
    database.exec(u"GRANT USAGE ON SCHEMA "_qs + quotedName(schema) + u" TO "_qs + group);
    database.exec(u"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES"_qs + in);
    database.exec(u"GRANT USAGE, SELECT ON ALL SEQUENCES"_qs + in);
    database.exec(u"GRANT EXECUTE ON ALL FUNCTIONS"_qs + in);
}

QString sessionRolePrefix(const QString& database) {
    return roleBase(database) + u"_client_"_qs;
}

// Drops the roles of the group's sessions that expired and have no backend: their sessions
// ended without dropping them. Another server's role still in use has not expired; the login,
// also a member, is not one of them.
void dropExpiredSessionRoles(const AdminConnection& database, const QString& databaseName) {
    const TextRows expired = database.exec(
        QStringLiteral("SELECT r.rolname FROM pg_roles r JOIN pg_auth_members m ON m.member = "
                       "r.oid JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname = $1 AND "
                       "starts_with(r.rolname, $2) AND r.rolname <> current_user AND "
                       "r.rolcanlogin AND r.rolvaliduntil < now() AND NOT EXISTS (SELECT 1 "
                       "FROM pg_stat_activity a WHERE a.usesysid = r.oid)"),
        {clientGroupName(databaseName), sessionRolePrefix(databaseName)});
    for (const QStringList& row : expired) {
        try {
            database.exec(u"DROP ROLE IF EXISTS "_qs + quotedName(row.first()));
        } catch (const EngineError&) {
            // It owns something (made after leaving the group's role): it stays.
        }
    }
}

// A routine that runs with its owner's rights (SECURITY DEFINER) and is the login's, in a schema
// where clients make routines, may have been made by a client: by one of a database from before
// client roles, or by one whose routine a restore gave to the login. Any client calling it would
// act with the login's rights (making roles and databases): it runs with the group's instead.
// The server makes no such routines.
void giveDefinerRoutinesToTheGroup(const AdminConnection& database, const QString& group) {
    const TextRows routines = database.exec(
        QStringLiteral("SELECT p.oid::regprocedure::text FROM pg_proc p WHERE p.prosecdef AND "
                       "pg_get_userbyid(p.proowner) = current_user AND "
                       "has_schema_privilege($1, p.pronamespace, 'CREATE')"),
        {group});
    for (const QStringList& routine : routines)
        database.exec(u"ALTER ROUTINE "_qs + routine.first() + u" OWNER TO "_qs +
                      quotedName(group));
}

// A table of the login's, in a schema where clients make objects, whose index, check, default,
// generated column, trigger, policy or rule calls a function of such a schema, was made by a
// client under the login (in a database from before client roles, or restored from a backup of
// one): the setup makes no functions there. What PostgreSQL runs as a table's owner (ANALYZE,
// autovacuum's too, a rebuilt index) would run the client's function, which a client may redefine
// once it is the group's, with the login's rights: such a table becomes the group's.
void giveClientTablesToTheGroup(const AdminConnection& database, const QString& group) {
    const TextRows tables = database.exec(
        QStringLiteral(
            "SELECT DISTINCT c.oid::regclass::text FROM pg_depend d JOIN pg_proc p ON "
            "d.refclassid = 'pg_proc'::regclass AND p.oid = d.refobjid JOIN pg_class c ON c.oid = "
            "CASE d.classid WHEN 'pg_class'::regclass THEN coalesce((SELECT indrelid FROM "
            "pg_index WHERE indexrelid = d.objid), d.objid) WHEN 'pg_constraint'::regclass THEN "
            "(SELECT conrelid FROM pg_constraint WHERE oid = d.objid) WHEN 'pg_attrdef'::regclass "
            "THEN (SELECT adrelid FROM pg_attrdef WHERE oid = d.objid) WHEN "
            "'pg_trigger'::regclass THEN (SELECT tgrelid FROM pg_trigger WHERE oid = d.objid) "
            "WHEN 'pg_policy'::regclass THEN (SELECT polrelid FROM pg_policy WHERE oid = "
            "d.objid) WHEN 'pg_rewrite'::regclass THEN (SELECT ev_class FROM pg_rewrite WHERE "
            "oid = d.objid) END WHERE pg_get_userbyid(c.relowner) = current_user AND c.relkind "
            "IN ('r', 'p', 'm') AND has_schema_privilege($1, p.pronamespace, 'CREATE') AND "
            "has_schema_privilege($1, c.relnamespace, 'CREATE')"),
        {group});
    for (const QStringList& table : tables)
        database.exec(u"ALTER TABLE "_qs + table.first() + u" OWNER TO "_qs + quotedName(group));
}

} // namespace

QString clientGroupName(const QString& database) {
    return roleBase(database) + u"_clients"_qs;
}

void grantClientRights(const AdminConnection& database, const QString& databaseName) {
    const QString groupName = clientGroupName(databaseName);
    const QString group = quotedName(groupName);
    // Sessions that open together make the group once. Only the server's own functions and
    // operators are taken: none that a client made in the database's schemas.
    database.exec(QStringLiteral("BEGIN"));
    database.exec(QStringLiteral("SET LOCAL search_path = pg_catalog"));
    database.exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('client roles'))"));
    const TextRows login = database.exec(
        QStringLiteral("SELECT current_user, rolcreaterole OR rolsuper, EXISTS (SELECT 1 FROM "
                       "pg_roles WHERE rolname = $1) FROM pg_roles WHERE rolname = current_user"),
        {groupName});
    if (login.value(0).value(2) != u"t") {
        if (login.value(0).value(1) != u"t")
            mayNotCreateRoles(login.value(0).value(0));
        database.exec(u"CREATE ROLE "_qs + group + u" NOLOGIN"_qs);
    }
    // The login reads what clients make, for its backups.
    database.exec(u"GRANT "_qs + group + u" TO CURRENT_USER"_qs);
    const TextRows schemas = database.exec(
        QStringLiteral("SELECT nspname FROM pg_namespace WHERE nspname NOT LIKE 'pg\\_%' "
                       "AND nspname <> 'information_schema' ORDER BY nspname"));
    for (const QStringList& schema : schemas)
        grantOnSchema(database, schema.first(), group);
    // Clients make tables, as on the embedded engine; they own them through the group.
    database.exec(u"GRANT CREATE ON SCHEMA public TO "_qs + group);
    giveDefinerRoutinesToTheGroup(database, groupName);
    giveClientTablesToTheGroup(database, groupName);
    for (const QString& objects :
         {u"GRANT USAGE ON SCHEMAS"_qs, u"GRANT USAGE, SELECT ON SEQUENCES"_qs,
          u"GRANT EXECUTE ON FUNCTIONS"_qs, u"GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES"_qs})
        database.exec(u"ALTER DEFAULT PRIVILEGES "_qs + objects + u" TO "_qs + group);
    database.exec(QStringLiteral("COMMIT"));
}

void keepClientObjectsReadable(const AdminConnection& database, const QString& databaseName) {
    database.exec(QStringLiteral("SET search_path = pg_catalog"));
    const TextRows owned = database.exec(
        QStringLiteral("SELECT format('%I.%I', n.nspname, c.relname), c.relforcerowsecurity "
                       "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace JOIN "
                       "pg_roles r ON r.oid = c.relowner WHERE r.rolname = $1 AND c.relkind IN "
                       "('r', 'p', 'v', 'm', 'S', 'f')"),
        {clientGroupName(databaseName)});
    const QString group = quotedName(clientGroupName(databaseName));
    for (const QStringList& relation : owned) {
        database.exec(u"GRANT SELECT ON "_qs + relation.at(0) + u" TO "_qs + group);
        if (relation.at(1) == u"t")
            database.exec(u"ALTER TABLE "_qs + relation.at(0) + u" NO FORCE ROW LEVEL SECURITY"_qs);
    }
}

SessionRole::SessionRole(const ServerTarget& login, const Deadline& deadline)
    : login_(login) {
    const AdminConnection database(login, deadline);
    // Only the server's own functions and operators are taken: none that a client made.
    database.exec(QStringLiteral("SET search_path = pg_catalog"));
    const QString group = clientGroupName(login.database);
    const LoginState state = loginState(database, group);
    if (!state.mayCreateRoles)
        mayNotCreateRoles(login.login);
    if (!state.rightsGranted)
        grantClientRights(database, login.database);
    dropExpiredSessionRoles(database, login.database);

    const QString name = sessionRolePrefix(login.database) + randomHex(8);
    const QString password = randomHex(32);
    const QString validUntil =
        QDateTime::currentDateTimeUtc().addSecs(kSessionRoleValidSeconds).toString(Qt::ISODate);
    // The server gets the password's verifier only, which its statement log may show.
    database.exec(u"CREATE ROLE "_qs + quotedName(name) + u" LOGIN NOINHERIT VALID UNTIL "_qs +
                  quotedText(validUntil) + u" PASSWORD "_qs +
                  quotedText(database.passwordVerifier(password, name)) + u" IN ROLE "_qs +
                  quotedName(group) + u" ROLE CURRENT_USER"_qs);
    name_ = name;
    password_ = password;
}

SessionRole::~SessionRole() {
    try {
        // The maintenance database is there even when the session's own was dropped.
        const Deadline deadline = Deadline::in(5);
        const AdminConnection maintenance(withDatabase(login_, kMaintenanceDatabase), deadline);
        maintenance.exec(u"DROP ROLE IF EXISTS "_qs + quotedName(name_));
    } catch (const EngineError&) {
        // A later session drops it once it has expired.
    }
}

ServerTarget SessionRole::target() const {
    ServerTarget target = login_;
    target.login = name_;
    target.password = password_;
    target.role = clientGroupName(login_.database);
    return target;
}

} // namespace engine::postgres
