#include "engine/postgres/administration.h"

#include "engine/engine_error.h"

namespace engine::postgres {

void carryOut(const AdminStatement&, const ServerTarget&, int, const Deadline&) {
    throw EngineError(ErrorCode::StatementFailed,
                      QStringLiteral("Administration statements are not available on PostgreSQL "
                                     "in this build."));
}

} // namespace engine::postgres
