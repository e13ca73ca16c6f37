#include "engine/sqlite/connection_state.h"

#include "engine/sqlite/handle.h"

namespace engine::sqlite {
namespace {

// The switches that SQLite reads back without compiling a statement (each pragma read through
// SQL compiles one of its own, which would cost more than a short session's work): foreign keys,
// the defensive mode, the trusted and the writable schema, and the rest that SQL can reach.
constexpr int kSwitches[] = {
    SQLITE_DBCONFIG_ENABLE_FKEY,           SQLITE_DBCONFIG_ENABLE_TRIGGER,
    SQLITE_DBCONFIG_ENABLE_VIEW,           SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER,
    SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, SQLITE_DBCONFIG_DEFENSIVE,
    SQLITE_DBCONFIG_WRITABLE_SCHEMA,       SQLITE_DBCONFIG_LEGACY_ALTER_TABLE,
    SQLITE_DBCONFIG_TRUSTED_SCHEMA,        SQLITE_DBCONFIG_RESET_DATABASE};

} // namespace

QByteArray connectionState(sqlite3* db) {
    const Statement temporary(db, QStringLiteral("SELECT count(*) FROM temp.sqlite_schema"));
    QByteArray state = temporary.step() ? temporary.text(0).toUtf8() : QByteArray();
    for (const int option : kSwitches) {
        int on = -1;
        sqlite3_db_config(db, option, -1, &on);
        state += on ? '1' : '0';
    }
    return state;
}

} // namespace engine::sqlite
