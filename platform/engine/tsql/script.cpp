#include "engine/tsql/script.h"

#include "engine/tsql/parser.h"
#include "engine/tsql/postgres_writer.h"
#include "engine/tsql/resolver.h"
#include "engine/tsql/sqlite_writer.h"

namespace tsql {

TranslatedScript translateScript(const QString& text, const Schema& current, TargetEngine engine,
                                 Schema* after) {
    Batch batch = parse(text);
    TranslatedScript script;
    script.count = int(batch.size());
    Schema seen = current;
    for (Statement& statement : batch) {
        resolve(statement, seen);
        script.statements << (engine == TargetEngine::Postgres ? writePostgres(statement)
                                                               : writeSqlite(statement));
        script.changesSessionTables |= statement.changesSessionTablesOnly();
        if (statement.changesSchema())
            applyToSchema(statement, seen);
    }
    if (after)
        *after = std::move(seen);
    return script;
}

} // namespace tsql
