// Whether bytes are well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short. CBOR text strings must be (RFC 8949). Any thread.
#pragma once

#include <QByteArrayView>

namespace remote {

bool isValidUtf8(QByteArrayView bytes);

} // namespace remote
