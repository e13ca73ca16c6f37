#include "remote/frame_header.h"

namespace remote {

void putFrameHeader(char* at, qsizetype payloadSize) {
    const auto n = static_cast<quint32>(payloadSize);
    at[0] = static_cast<char>(n >> 24);
    at[1] = static_cast<char>(n >> 16);
    at[2] = static_cast<char>(n >> 8);
    at[3] = static_cast<char>(n);
}

quint32 frameLength(const char* header) {
    const auto* b = reinterpret_cast<const unsigned char*>(header);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

} // namespace remote
