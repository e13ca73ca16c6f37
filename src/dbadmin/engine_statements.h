// The administration's own engine statements: a text as a single-quoted literal. Any thread.
#pragma once

#include <QString>

namespace dbadmin {

// text between single quotes, every single quote in it doubled, so that a path holding quotes
// stays one literal.
inline QString quotedLiteral(QString text) {
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace dbadmin
