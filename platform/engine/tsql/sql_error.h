// A failure of a client statement in SQL Server's words: its error number, its message and, where
// the statement text shows it, the line and column it concerns. Any thread.
#pragma once

#include "os/error.h"

namespace tsql {

// A place in a statement text: offset in UTF-16 units, line and column counted from 1.
struct Position {
    qsizetype offset = 0;
    int line = 1;
    int column = 1;
};

// SQL Server's numbers of the errors the translator raises itself.
namespace ErrorNumber {
constexpr int IncorrectSyntax = 102;
constexpr int UnclosedQuotation = 105;
constexpr int NotRecognizedOption = 155;
constexpr int NotBuiltInFunction = 195;
constexpr int InvalidColumnName = 207;
constexpr int InvalidObjectName = 208;
constexpr int AmbiguousColumnName = 209;
constexpr int CharToMoney = 235;
constexpr int DatetimeFromString = 241;
constexpr int DatetimeRange = 242;
constexpr int SmallDateTimeRange = 296;
constexpr int ConversionFailed = 245;
constexpr int NotSupported = 50000; // a construct of the dialect that is not translated
constexpr int InvalidArguments = 174;
constexpr int UnknownType = 2715;
constexpr int ObjectAmbiguous = 8154;
constexpr int Truncated = 8152;
constexpr int Overflow = 8115;
constexpr int ConstantOverflow = 220; // a whole-number constant beyond a column's integer type
constexpr int ConvertNumeric = 8114;
constexpr int GuidSyntax = 8169;
constexpr int ProcedureNotFound = 2812;
} // namespace ErrorNumber

class SqlError : public os::Error {
public:
    SqlError(int number, const QString& text)
        : os::Error(text, number) {}
    // The text followed by " (line L, column C)".
    SqlError(int number, const QString& text, Position at)
        : os::Error(text + QStringLiteral(" (line %1, column %2)").arg(at.line).arg(at.column),
                    number)
        , position_(at)
        , located_(true) {}

    int number() const noexcept { return sqlNumber(); }
    bool located() const noexcept { return located_; }
    Position position() const noexcept { return position_; }

private:
    Position position_;
    bool located_ = false;
};

// Error 2812: a call of a procedure the database does not hold.
inline SqlError procedureNotFound(const QString& name, Position at) {
    return SqlError(ErrorNumber::ProcedureNotFound,
                    QStringLiteral("Could not find stored procedure '%1'.").arg(name), at);
}

} // namespace tsql
