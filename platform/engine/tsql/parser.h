// The recursive-descent parser of SQL Server's dialect: a statement text into the syntax tree of
// its statements. Any thread.
#pragma once

#include "engine/tsql/syntax.h"

namespace tsql {

// The statements of text. Throws SqlError: 102 "Incorrect syntax near '...'" with the line and
// column of the token, 105 for an unclosed literal, 50000 for a statement of the dialect that is
// not translated (DECLARE, EXEC, ...).
Batch parse(const QString& text);

} // namespace tsql
