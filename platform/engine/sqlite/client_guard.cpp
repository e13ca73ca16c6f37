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

bool createsTemporaryObject(int action, const char* name, const char* database) {
    switch (action) {
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
        return true;
    case SQLITE_CREATE_VTABLE:
        return isOneOf(database, {"temp"});
    // "CREATE TRIGGER temp.x ... ON main_table" is authorised as a trigger of main; what it
    // writes into the temporary schema gives it away.
    case SQLITE_INSERT:
        return isOneOf(name, {"sqlite_temp_master", "sqlite_temp_schema"});
    default:
        return false;
    }
}

void noteSchemaChange(ClientGuard& guard, int action, const char* database) {
    switch (action) {
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
        guard.temporarySchemaChanged = true;
        return;
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
        (isOneOf(database, {"temp"}) ? guard.temporarySchemaChanged : guard.schemaChanged) = true;
        return;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
        guard.schemaChanged = true;
        return;
    default:
        return;
    }
}

// Functions that hand out or take a pointer into the process (fts3_tokenizer: the known way from
// SQL to running code of one's choice) or load code.
bool isRefusedFunction(const char* name) {
    return isOneOf(name, {"fts3_tokenizer", "load_extension"});
}

// Pragmas that a client may read but not set: they weaken durability or integrity, change how the
// database keeps its files or identifies itself, take the lock waits out of the session's hands,
// or act on every session of the process.
bool isRefusedSetting(const char* name) {
    return isOneOf(name, {"synchronous", "journal_mode", "locking_mode", "foreign_keys",
                          "ignore_check_constraints", "cell_size_check", "writable_schema",
                          "schema_version", "application_id", "mmap_size", "busy_timeout",
                          "soft_heap_limit", "hard_heap_limit"});
}

// A checkpoint that waits for every reader and writer stalls all sessions; the passive one waits
// for none.
bool isBlockingCheckpoint(const char* name, const char* mode) {
    return isOneOf(name, {"wal_checkpoint"}) && mode && !isOneOf(mode, {"passive"});
}

int authorizePragma(const ClientGuard& guard, const char* name, const char* value) {
    if (isOneOf(name, {"temp_store_directory", "data_store_directory"}))
        return SQLITE_DENY;
    if (value && !guard.administration &&
        (isRefusedSetting(name) || isBlockingCheckpoint(name, value)))
        return SQLITE_DENY;
    return SQLITE_OK;
}

// Pragmas whose argument only names what they report on (a table, an index, a depth of check):
// they read, as their table-valued forms (pragma_table_info(...)) do, and leave the connection
// as it was.
bool isReport(const char* name) {
    return isOneOf(name, {"table_info", "table_xinfo", "table_list", "index_info", "index_xinfo",
                          "index_list", "foreign_key_list", "foreign_key_check", "integrity_check",
                          "quick_check"});
}

int authorize(void* context, int action, const char* name, const char* value, const char* database,
              const char*) {
    auto& guard = *static_cast<ClientGuard*>(context);
    if ((action == SQLITE_PRAGMA && value && !isReport(name)) ||
        createsTemporaryObject(action, name, database))
        guard.connectionChanged = true;
    noteSchemaChange(guard, action, database);
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_FUNCTION:
        // The function's name comes second.
        return isRefusedFunction(value) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA:
        return authorizePragma(guard, name, value);
    default:
        return SQLITE_OK;
    }
}

} // namespace

void guardClientStatements(sqlite3* db, ClientGuard& guard) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, authorize, &guard);
}

} // namespace engine::sqlite
