// The field list of a compiled statement: names, types, sizes, nullability and origins, taken from
// the declarations of the tables the columns come from. Used by one thread.
#pragma once

#include "engine/field.h"

#include <QList>
#include <sqlite3.h>

namespace engine::sqlite {

// The fields of the statement's result columns. A column without a declared type (an expression)
// takes the type of its value in the current row, when the statement has one, else Text.
QList<Field> describeFields(sqlite3_stmt* stmt, bool onRow);

} // namespace engine::sqlite
