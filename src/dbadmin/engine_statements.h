// The administration's own engine statements: a text as a single-quoted literal, and one
// administration statement run on a connection of its own. Any thread.
#pragma once

#include <QString>

namespace dbadmin {

// text between single quotes, every single quote in it doubled, so that a path holding quotes
// stays one literal.
inline QString quotedLiteral(QString text) {
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Runs the administration statement sql (BACKUP, RESTORE...) on a connection of its own to
// connStr, which only the administration's routines may run. Throws os::Error with the engine's
// reason.
void executeAdministration(const QString& connStr, const QString& sql);

} // namespace dbadmin
