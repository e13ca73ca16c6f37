// SQL Server's built-in functions that client statements may call: how many arguments each
// takes and the type of its result. How each engine computes them is its writer's business.
// Any thread.
#pragma once

#include "engine/tsql/syntax.h"

#include <optional>

namespace tsql {

struct Builtin {
    QString name; // upper case
    int minArgs = 0;
    int maxArgs = 0;
    bool aggregate = false;
    // The first argument names a part of a date (DATEADD(day, ...)), not a column.
    bool datePartFirst = false;
    SqlType (*result)(const std::vector<ExprPtr>& args) = nullptr;
};

// The function of that name, whatever its case; null for a name SQL Server does not know as a
// built-in function (or whose meaning the translator does not carry).
const Builtin* builtin(const QString& name);

// The datepart a DATEADD, DATEDIFF, DATEPART or DATENAME names ("dd" -> "day"): year, quarter,
// month, dayofyear, day, week, weekday, hour, minute, second, millisecond. Empty when it names
// none.
QString datePartName(const QString& written);

} // namespace tsql
