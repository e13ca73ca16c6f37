// Which client texts may run as a request of the database's shared writer: exactly one statement
// that changes rows, whatever else the connection that got it holds. Any thread, with db used by
// that thread alone.
#pragma once

#include <QByteArray>
#include <sqlite3.h>

namespace engine::sqlite {

// Whether text is one INSERT, UPDATE, DELETE or REPLACE (a WITH clause before it allowed) that
// compiles on db, with nothing after it but blanks, comments and semicolons.
bool isLoneDataChange(sqlite3* db, const QByteArray& text);

} // namespace engine::sqlite
