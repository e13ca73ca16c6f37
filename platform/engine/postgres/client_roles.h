// The roles that client sessions run under on a PostgreSQL server, so that what a client sends
// reaches only the rows and tables of its database, never the login of the server:
//
// - one group role per database (NOLOGIN, "<database>_clients"), which holds the clients' rights
//   on the database's objects and owns the tables that clients make; the login is a member, so
//   that its backups and restores read them;
// - one login role per client session ("<database>_client_<random>"), made when the session
//   opens and dropped when it ends, a member of the group without rights of its own (NOINHERIT),
//   which the session sets as its role at its start. Its password is random and lives only in
//   memory. What a client may do to its own role (its password, its defaults, signals to its
//   own backends) then reaches only its own session.
//
// The login needs CREATEROLE for this. Any thread.
#pragma once

#include "engine/deadline.h"
#include "engine/postgres/admin_connection.h"
#include "engine/postgres/server_target.h"

namespace engine::postgres {

// The group role of the database's client sessions.
QString clientGroupName(const QString& database);

// Makes the database's group role when it is missing and grants it the clients' rights: USAGE
// on every schema and CREATE on "public"; SELECT, INSERT, UPDATE and DELETE on the tables;
// USAGE and SELECT on the sequences; EXECUTE on the functions; the same on what the login makes
// later. database is the login's own connection to the database. Throws EngineError.
void grantClientRights(const AdminConnection& database, const QString& databaseName);

// Gives the database's client group back the reading of the relations it owns, and their owner
// the reading past row security, which a client may have taken from them (REVOKE, FORCE ROW LEVEL
// SECURITY): the login reads them through the group, and a backup needs every row. database is
// the login's own connection to the database. Throws EngineError.
void keepClientObjectsReadable(const AdminConnection& database, const QString& databaseName);

// The login role of one client session, made by the constructor, dropped by the destructor.
class SessionRole {
public:
    // Makes the role with the login's connection to the database, and the group and its rights
    // first when the database has none yet (a database made before client sessions had roles).
    // Drops the roles of sessions that ended without dropping theirs (a killed program), once
    // they expired. Throws EngineError: PermissionDenied when the login may not create roles.
    SessionRole(const ServerTarget& login, const Deadline& deadline);
    ~SessionRole();
    SessionRole(const SessionRole&) = delete;
    SessionRole& operator=(const SessionRole&) = delete;

    // Where the session connects: the login's server and database, as this role, taking the
    // group's role at its start.
    ServerTarget target() const;

private:
    ServerTarget login_;
    QString name_;
    QString password_;
};

} // namespace engine::postgres
