#include "engine/sqlite/connection_state.h"

#include "engine/sqlite/handle.h"

namespace engine::sqlite {
namespace {

// One row: the number of temporary objects, then every setting that a client may change and that
// can be read back. Those that cannot be read (case_sensitive_like) keep the connection out of the
// pool when given a value at all (client_guard.h).
const QString kStateQuery = QStringLiteral(
    "SELECT (SELECT count(*) FROM temp.sqlite_schema), * FROM pragma_analysis_limit, "
    "pragma_automatic_index, pragma_busy_timeout, pragma_cache_size, pragma_cache_spill, "
    "pragma_cell_size_check, pragma_count_changes, pragma_defer_foreign_keys, "
    "pragma_empty_result_callbacks, pragma_foreign_keys, pragma_full_column_names, "
    "pragma_hard_heap_limit, pragma_ignore_check_constraints, pragma_journal_size_limit, "
    "pragma_legacy_alter_table, pragma_locking_mode, pragma_max_page_count, pragma_query_only, "
    "pragma_read_uncommitted, pragma_recursive_triggers, pragma_reverse_unordered_selects, "
    "pragma_secure_delete, pragma_short_column_names, pragma_soft_heap_limit, "
    "pragma_synchronous, pragma_temp_store, pragma_threads, pragma_trusted_schema, "
    "pragma_writable_schema");

} // namespace

QByteArray connectionState(sqlite3* db) {
    const Statement state(db, kStateQuery);
    QByteArray values;
    if (state.step()) {
        for (int column = 0; column < sqlite3_column_count(state.get()); ++column)
            values += state.text(column).toUtf8() + '\n';
    }
    return values;
}

} // namespace engine::sqlite
