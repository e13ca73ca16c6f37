// The statements of a text as SQLite reads them, found without compiling them (a later statement
// may need what an earlier one creates): a statement ends at a semicolon outside literals, quoted
// names and comments, and not inside a trigger's body. Any thread.
#pragma once

#include <QStringList>

namespace engine::sqlite {

// The statements of text in their order, each with its semicolon; those of blanks and comments
// only are left out. What follows the last semicolon is a statement unless it is blank.
QStringList statementsOf(const QString& text);

} // namespace engine::sqlite
