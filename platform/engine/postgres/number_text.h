// Numbers in the text that PostgreSQL writes for them, read whatever the process's locale.
// Used by any thread.
#pragma once

#include "engine/engine_error.h"

#include <charconv>

namespace engine::postgres {

// The number that text stands for. Throws EngineError (StatementFailed) for one that Number
// cannot hold (numeric beyond the range of a double), which must not arrive as 0.
template <typename Number> Number numberInText(const char* text, qsizetype length) {
    Number value{};
    const auto [end, error] = std::from_chars(text, text + length, value);
    if (error != std::errc() || end != text + length)
        throw EngineError(ErrorCode::StatementFailed,
                          u"The value "_qs + QString::fromLatin1(text, length) +
                              u" cannot be represented as a number of the engine."_qs);
    return value;
}

} // namespace engine::postgres
