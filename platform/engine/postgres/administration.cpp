/*
 * Carries out a parsed administration statement on a PostgreSQL server. carryOut opens one
 * connection to the maintenance database and hands it to the step for the statement's kind. CREATE
 * and DROP are checked here, so that foreseeable refusals carry the engine's own error codes and
 * messages, before the helpers do the work; BACKUP and RESTORE are passed on whole.
 */
#include "engine/postgres/administration.h"

#include "engine/engine_error.h"
#include "engine/postgres/admin_steps.h"
#include "engine/postgres/databases.h"
#include "engine/sqlite/collation.h"

namespace engine::postgres {
namespace {

// The file clauses mean nothing to a server that keeps its own files; they are kept as the
// database's comment, as the embedded engine records them in its catalog.
QString fileClauses(const CreateDatabase& statement) {
    // A statement with only a data clause might give: data: Sales 'sales.mdf' 10MB, 20MB. A log
    // clause follows after "; ", and with neither clause the text is empty.
    QStringList clauses;
    for (const auto& [kind, clause] :
         {std::pair{u"data: "_qs, statement.data}, std::pair{u"log: "_qs, statement.log}}) {
        if (clause)
            clauses << kind + clause->logicalName + u" '"_qs + clause->fileName + u"' "_qs +
                           clause->sizes.join(u", "_qs);
    }
    return clauses.join(u"; "_qs);
}

void create(const CreateDatabase& statement, const AdminConnection& maintenance,
            const ServerTarget& target, const Deadline& deadline) {
    checkDatabaseName(statement.name);
    // master is refused in any letter case, whatever existingDatabase would find on the server.
    if (statement.name.compare(u"master"_qs, Qt::CaseInsensitive) == 0 ||
        existingDatabase(maintenance, statement.name))
        throw EngineError(ErrorCode::DatabaseExists,
                          u"Database '"_qs + statement.name +
                              u"' already exists. Choose a different database name."_qs);
    NewDatabase database;
    database.name = statement.name;
    // An empty collation means that the statement gave none.
    database.collation =
        statement.collation.isEmpty() ? sqlite::kChineseCollation : statement.collation;
    database.comment = fileClauses(statement);
    createDatabase(maintenance, target, database, deadline);
}

void drop(const QString& name, const AdminConnection& maintenance, int sessionBackendPid) {
    if (isCatalogName(name))
        throw EngineError(ErrorCode::StatementFailed,
                          u"Cannot drop the database '"_qs + name +
                              u"': it is the catalog of the instance."_qs);
    // From here on the name that existingDatabase returned is used, not the one written in the
    // statement.
    const std::optional<QString> database = existingDatabase(maintenance, name);
    if (!database)
        throw EngineError(ErrorCode::DatabaseMissing,
                          u"Cannot drop the database '"_qs + name +
                              u"', because it does not exist or you do not have permission."_qs);
    // The server refuses too while others are connected, but names no statement in its message.
    if (usedByOthers(maintenance, *database, sessionBackendPid))
        throw EngineError(ErrorCode::DatabaseInUse, u"Cannot drop database \""_qs + *database +
                                                        u"\" because it is currently in use."_qs);
    // Someone may still connect after the check above; the server's own refusal then stops the
    // drop.
    dropDatabase(maintenance, *database);
}

} // namespace

void carryOut(const AdminStatement& statement, const ServerTarget& target, int sessionBackendPid,
              const Deadline& deadline) {
    // PostgreSQL cannot drop the database a connection is in, so the work is done from the
    // maintenance database. The caller's target is passed on unchanged to the steps that need it.
    const AdminConnection maintenance(withDatabase(target, kMaintenanceDatabase), deadline);
    if (const auto* create = std::get_if<CreateDatabase>(&statement)) {
        // The qualified name is required: the local pointer create hides the function, as drop
        // does below.
        postgres::create(*create, maintenance, target, deadline);
    } else if (const auto* drop = std::get_if<DropDatabase>(&statement)) {
        // The names are dropped one by one, each with its own checks. If the second fails, the
        // first stays dropped and the rest are not tried.
        for (const QString& name : drop->names)
            postgres::drop(name, maintenance, sessionBackendPid);
    } else if (const auto* backup = std::get_if<BackupDatabase>(&statement)) {
        backupDatabase(*backup, maintenance, target, deadline);
    } else {
        // std::get throws when the statement holds another kind, so a new kind of statement needs
        // a branch of its own before this one.
        restoreDatabase(std::get<RestoreDatabase>(statement), maintenance, target,
                        sessionBackendPid, deadline);
    }
}

} // namespace engine::postgres
