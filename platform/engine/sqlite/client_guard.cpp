/*
 * Limits client SQL through SQLite's authorizer, which is called while a statement is compiled,
 * before it runs. The callback refuses certain actions and records in the session's ClientGuard
 * those that leave a mark on the connection. The flag is only ever set here, never cleared.
 */
#include "engine/sqlite/client_guard.h"

#include <initializer_list>
#include <sqlite3.h>

namespace engine::sqlite {
namespace {

bool isOneOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        // SQLite passes a null name for actions that have none; it matches nothing.
        if (name && sqlite3_stricmp(name, n) == 0)
            return true;
    }
    return false;
}

bool createsTemporaryObject(int action, const char* database) {
    switch (action) {
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
        return true;
    // Virtual tables have no separate action code for temporary ones, so the schema name decides.
    case SQLITE_CREATE_VTABLE:
        return isOneOf(database, {"temp"});
    default:
        return false;
    }
}

int authorize(void* guard, int action, const char* name, const char* value, const char* database,
              const char*) {
    if ((action == SQLITE_PRAGMA && value) || createsTemporaryObject(action, database))
        static_cast<ClientGuard*>(guard)->connectionChanged = true;
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        if (isOneOf(name, {"temp_store_directory", "data_store_directory"}))
            return SQLITE_DENY;
        // Reading these is harmless; setting them would change the database's files.
        if (value &&
            isOneOf(name, {"journal_mode", "locking_mode", "writable_schema", "schema_version"}))
            return SQLITE_DENY;
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

} // namespace

void guardClientStatements(sqlite3* db, ClientGuard& guard) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, authorize, &guard);
}

} // namespace engine::sqlite
