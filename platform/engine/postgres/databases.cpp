#include "engine/postgres/databases.h"

#include "engine/detail/backup_checks.h"
#include "engine/engine_error.h"
#include "engine/sqlite/collation.h"

#include <QRandomGenerator>

namespace engine::postgres {
namespace {

// The server's limit on the length of a name, in bytes of UTF-8.
constexpr int kMaxNameBytes = 63;

// The ICU collation of the embedded engine's Chinese_PRC_CI_AS: Chinese order, letter case
// ignored (strength secondary). Nondeterministic, so that equal strings compare equal.
void addChineseCollation(const AdminConnection& database) {
    database.exec(QStringLiteral("CREATE COLLATION chinese_prc_ci_as (provider = icu, "
                                 "locale = 'zh-u-ks-level2', deterministic = false)"));
}

} // namespace

bool isCatalogName(const QString& name) {
    return name.compare(u"master"_qs, Qt::CaseInsensitive) == 0 ||
           name.compare(kMaintenanceDatabase, Qt::CaseInsensitive) == 0;
}

std::optional<QString> existingDatabase(const AdminConnection& maintenance, const QString& name) {
    const TextRows rows = maintenance.exec(
        QStringLiteral("SELECT datname FROM pg_database WHERE lower(datname) = lower($1) "
                       "ORDER BY datname = $1 DESC LIMIT 1"),
        {name});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().first();
}

QString backedUpDatabase(const AdminConnection& maintenance, const QString& name) {
    if (isCatalogName(name))
        catalogNotBackedUp();
    const std::optional<QString> database = existingDatabase(maintenance, name);
    if (!database)
        backedUpDatabaseMissing(name);
    return *database;
}

bool usedByOthers(const AdminConnection& maintenance, const QString& database,
                  int sessionBackendPid) {
    return !maintenance
                .exec(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE datname = $1 "
                                     "AND pid <> pg_backend_pid() AND pid <> $2"),
                      {database, QString::number(sessionBackendPid)})
                .isEmpty();
}

void createDatabase(const AdminConnection& maintenance, const ServerTarget& target,
                    const NewDatabase& database, const Deadline& deadline) {
    // The server cuts longer names short without failing, and the database would then not be
    // found under the name it was created with.
    if (database.name.toUtf8().size() > kMaxNameBytes)
        throw EngineError(ErrorCode::StatementInvalid,
                          u"The database name '"_qs + database.name +
                              u"' is longer than the 63 bytes that PostgreSQL keeps."_qs);
    if (sqlite::knownCollation(database.collation) != sqlite::kChineseCollation)
        throw EngineError(ErrorCode::StatementInvalid,
                          u"Invalid collation '"_qs + database.collation + u"'."_qs);
    const QString name = quotedName(database.name);
    maintenance.exec(u"CREATE DATABASE "_qs + name +
                     u" TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C' LOCALE_PROVIDER icu "
                     u"ICU_LOCALE 'zh'"_qs);
    try {
        if (!database.comment.isEmpty())
            maintenance.exec(u"COMMENT ON DATABASE "_qs + name + u" IS "_qs +
                             quotedText(database.comment));
        if (database.addCollation)
            addChineseCollation(AdminConnection(withDatabase(target, database.name), deadline));
    } catch (...) {
        dropUnfinished(maintenance, database.name);
        throw;
    }
}

QString unusedName(const QString& base, const QString& kind) {
    const QString suffix =
        u'_' + kind + u'_' + QString::number(QRandomGenerator::global()->generate(), 16);
    QString name = base;
    while ((name + suffix).toUtf8().size() > kMaxNameBytes)
        name.chop(name.back().isLowSurrogate() ? 2 : 1);
    return name + suffix;
}

void renameDatabase(const AdminConnection& maintenance, const QString& from, const QString& to) {
    maintenance.execWithoutLimit(u"ALTER DATABASE "_qs + quotedName(from) + u" RENAME TO "_qs +
                                 quotedName(to));
}

void dropDatabase(const AdminConnection& maintenance, const QString& database) {
    maintenance.exec(u"DROP DATABASE "_qs + quotedName(database));
}

void dropUnfinished(const AdminConnection& maintenance, const QString& database) noexcept {
    try {
        // A client program killed at the deadline may leave its backend at work for a while.
        maintenance.execWithoutLimit(u"DROP DATABASE IF EXISTS "_qs + quotedName(database) +
                                     u" WITH (FORCE)"_qs);
    } catch (const EngineError&) {
        // The database stays; the statement's own failure is the one to report.
    }
}

} // namespace engine::postgres
