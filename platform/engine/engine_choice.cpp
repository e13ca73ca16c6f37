#include "engine/engine_choice.h"

#include "engine/connection_string.h"
#include "engine/postgres/server_target.h"

namespace engine {

bool namesEmbeddedEngine(const QString& connectionString) {
    const QString provider = ConnectionString::parse(connectionString).value(u"Provider"_qs);
    return !postgres::isPostgresProvider(provider);
}

} // namespace engine
