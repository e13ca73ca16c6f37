#include "engine/server_state.h"

#include "engine/engine_choice.h"
#include "engine/engine_error.h"
#include "engine/postgres/server_target.h"

#include <libpq-fe.h>

namespace engine {

std::optional<ServerState> separateServerState(const QString& connectionString,
                                               int timeoutSeconds) {
    if (namesEmbeddedEngine(connectionString))
        return std::nullopt;
    postgres::ServerTarget target;
    try {
        target = postgres::serverTarget(connectionString);
    } catch (const EngineError&) {
        // A string that names no server is reported as a state, so the caller need not catch the
        // error.
        return ServerState::Unknown;
    }
    const postgres::ConnectParameters parameters =
        postgres::connectParameters(target, timeoutSeconds);
    // The pointer arrays are temporaries that last until the ping returns; the texts they point to
    // belong to parameters.
    switch (PQpingParams(parameters.keywordArray().data(), parameters.valueArray().data(), 0)) {
    case PQPING_OK:
        return ServerState::Running;
    case PQPING_REJECT:
        return ServerState::Starting;
    case PQPING_NO_RESPONSE:
        return ServerState::Stopped;
    case PQPING_NO_ATTEMPT:
        break;
    }
    return ServerState::Unknown;
}

} // namespace engine
