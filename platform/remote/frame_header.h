// The header of a frame on the wire: the payload's length, 4 bytes big-endian. Any thread.
#pragma once

#include <QtGlobal>

namespace remote {

constexpr qsizetype kFrameHeaderSize = 4;

// Writes the header of a frame whose payload is payloadSize bytes.
void putFrameHeader(char* at, qsizetype payloadSize);
// Reads the payload length from a frame header.
quint32 frameLength(const char* header);

} // namespace remote
