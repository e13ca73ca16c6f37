#include "engine/tsql/postgres_messages.h"

#include <QRegularExpression>

namespace tsql {
namespace {

// The first name in double quotes of PostgreSQL's message after the words before it.
QString quotedAfter(const QString& message, const QString& words) {
    const QRegularExpression pattern(QRegularExpression::escape(words) + uR"x(\s+"([^"]+)")x"_qs);
    return pattern.match(message).captured(1);
}

// A key or UNIQUE constraint of a table that the translator made has PostgreSQL's name of it
// (t_pkey, t_c_key); any other name is a unique index's, made by CREATE UNIQUE INDEX.
ServerMessage duplicateKeyMessage(const PostgresFailure& failure) {
    const QString constraint = quotedAfter(failure.message, u"constraint"_qs);
    const bool primary = constraint.endsWith(u"_pkey");
    if (!primary && !constraint.endsWith(u"_key"))
        return duplicateUniqueIndexRow(failure.table, constraint);
    return duplicateKeyViolation(primary, failure.table);
}

// PostgreSQL's "integer out of range" is SQL Server's overflow of an int, and so on.
QString overflowMessage(const QString& message) {
    static const std::pair<const char16_t*, const char16_t*> kinds[] = {
        {u"integer out of range", u"int"},
        {u"smallint out of range", u"smallint"},
        {u"bigint out of range", u"bigint"},
    };
    for (const auto& [words, kind] : kinds) {
        if (message == QStringView(words))
            return u"Arithmetic overflow error converting expression to data type %1."_qs.arg(
                QStringView(kind));
    }
    return u"Arithmetic overflow error converting numeric to data type numeric."_qs;
}

} // namespace

std::optional<ServerMessage> sqlServerMessage(const PostgresFailure& failure, const QString& verb,
                                              const Schema& schema) {
    // The translation's functions fail in SQL Server's words, as on the embedded engine.
    if (std::optional<ServerMessage> words = sqlServerMessage(failure.message, verb, schema))
        return words;
    const QString statement = verb.toUpper();
    const QByteArray& state = failure.sqlState;
    if (state == "23505")
        return duplicateKeyMessage(failure);
    if (state == "23502")
        return nullNotAllowed(quotedAfter(failure.message, u"column"_qs), failure.table, statement);
    if (state == "23503")
        return foreignKeyConflict(statement);
    if (state == "23514")
        return checkConflict(statement, quotedAfter(failure.message, u"constraint"_qs));
    if (state == "22001")
        return ServerMessage{8152, u"String or binary data would be truncated."_qs};
    if (state == "22003")
        return ServerMessage{8115, overflowMessage(failure.message)};
    if (state == "22012")
        return ServerMessage{8134, u"Divide by zero error encountered."_qs};
    if (state == "22008" || state == "22007")
        return ServerMessage{241, u"Syntax error converting datetime from character string."_qs};
    if (state == "22P02" || state == "22018")
        return ServerMessage{245, failure.message};
    if (state == "42P07")
        return objectExists(quotedAfter(failure.message, u"relation"_qs));
    if (state == "42P01")
        return ServerMessage{
            208, u"Invalid object name '%1'."_qs.arg(quotedAfter(failure.message, u"relation"_qs))};
    if (state == "42703")
        return ServerMessage{
            207, u"Invalid column name '%1'."_qs.arg(quotedAfter(failure.message, u"column"_qs))};
    if (state == "42601")
        return ServerMessage{102, u"Incorrect syntax: "_qs + failure.message};
    return std::nullopt;
}

} // namespace tsql
