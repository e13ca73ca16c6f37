// The console's own engine statements: a text as a single-quoted literal. Any thread.
#pragma once

#include "console/core/process_utils.h"

#include <QString>

namespace console {

// text between single quotes, every single quote in it doubled, so that a path holding quotes
// stays one literal.
inline QString quotedLiteral(QString text) {
    ReplaceAll(text, QStringLiteral("'"), QStringLiteral("''"));
    return u'\'' + text + u'\'';
}

} // namespace console
