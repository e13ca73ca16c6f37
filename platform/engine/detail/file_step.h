// A step of the platform's file layer inside an administration statement. Any thread.
#pragma once

#include "engine/engine_error.h"

namespace engine {

// Runs a step of the platform's file layer; its failure is the statement's FileError.
template <typename Step> decltype(auto) fileStep(Step&& step) {
    try {
        return step();
    } catch (const EngineError&) {
        throw;
    } catch (const os::Error& error) {
        throw EngineError(ErrorCode::FileError, error.message());
    }
}

} // namespace engine
