// The hard limits and deadlines of one side of a connection (docs/protocol.md). Any thread.
#pragma once

#include <QtGlobal>

namespace remote {

struct ProtocolLimits {
    // Largest frame payload accepted, checked on the length prefix before anything is allocated.
    qsizetype maxFrameSize = 32 * 1024 * 1024;
    // Deepest nesting of arrays and maps in one message.
    int maxDepth = 32;
    // Longest text or byte string in one message.
    qsizetype maxStringLength = 16 * 1024 * 1024;
    // Most items (values, keys, containers) in one message: bounds what decoding may build.
    qint64 maxItems = 2 * 1024 * 1024;
    // A frame that has begun must be complete within this time.
    int readTimeoutMs = 30000;
    // Waiting for the next frame; 0 waits without limit.
    int idleTimeoutMs = 0;
    // Sending one frame must finish within this time.
    int writeTimeoutMs = 30000;
};

// Nesting deeper than this is never accepted, whatever the limits say (the reader's fixed stack).
constexpr int kMaxSupportedDepth = 64;

} // namespace remote
