#include "remote/utf8.h"

#include <cstring>

namespace remote {

namespace {

constexpr quint64 kHighBits = 0x8080808080808080ULL;

// The length of the sequence that lead starts and the range its second byte must lie in, which
// rules out overlong forms, surrogates and code points above U+10FFFF (RFC 3629, section 4).
struct Lead {
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
};

Lead leadOf(unsigned char byte) {
    if (byte >= 0xc2 && byte <= 0xdf)
        return {2};
    if (byte == 0xe0)
        return {3, 0xa0, 0xbf};
    if (byte == 0xed)
        return {3, 0x80, 0x9f};
    if (byte >= 0xe1 && byte <= 0xef)
        return {3};
    if (byte == 0xf0)
        return {4, 0x90, 0xbf};
    if (byte >= 0xf1 && byte <= 0xf3)
        return {4};
    if (byte == 0xf4)
        return {4, 0x80, 0x8f};
    return {};
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

} // namespace

bool isValidUtf8(QByteArrayView bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (at < end) {
        // Text is mostly ASCII: eight bytes at a time while no high bit is set.
        if (end - at >= 8) {
            quint64 word;
            std::memcpy(&word, at, sizeof word);
            if ((word & kHighBits) == 0) {
                at += 8;
                continue;
            }
        }
        if (*at < 0x80) {
            ++at;
            continue;
        }
        const Lead lead = leadOf(*at);
        if (lead.length == 0 || end - at < lead.length || at[1] < lead.low || at[1] > lead.high)
            return false;
        for (int i = 2; i < lead.length; ++i) {
            if (!isContinuation(at[i]))
                return false;
        }
        at += lead.length;
    }
    return true;
}

} // namespace remote
