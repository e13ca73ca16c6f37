#include "engine/postgres/errors.h"

#include <QRegularExpression>

namespace engine::postgres {

ErrorCode errorCodeOf(const QByteArray& sqlState) {
    if (sqlState == "42P04")
        return ErrorCode::DatabaseExists;
    if (sqlState == "57014")
        return ErrorCode::Timeout;
    if (sqlState == "3D000")
        return ErrorCode::DatabaseMissing;
    if (sqlState == "55006")
        return ErrorCode::DatabaseInUse;
    // The server's shutdown, and a session it ended for its idle transaction or idleness: the
    // connection is gone.
    if (sqlState == "57P01" || sqlState == "57P02" || sqlState == "57P03" || sqlState == "25P03" ||
        sqlState == "57P05")
        return ErrorCode::ServiceStopped;
    const QByteArray group = sqlState.left(2);
    if (group == "42")
        return ErrorCode::StatementInvalid;
    if (group == "23")
        return ErrorCode::ConstraintViolated;
    if (group == "28")
        return ErrorCode::LoginFailed;
    if (group == "08")
        return ErrorCode::ServiceStopped;
    return ErrorCode::StatementFailed;
}

void throwResultError(PGconn* conn, const PGresult* result) {
    if (PQstatus(conn) != CONNECTION_OK)
        throwConnectionError(conn);
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary)
        throwConnectionError(conn);
    const char* table = PQresultErrorField(result, PG_DIAG_TABLE_NAME);
    throw EngineError(errorCodeOf(QByteArray(state)), QString::fromUtf8(primary), QByteArray(state),
                      table ? QString::fromUtf8(table) : QString());
}

void throwConnectionError(PGconn* conn) {
    // "FATAL:  28P01: password authentication failed for user ..." from the server, or libpq's
    // own words for a connection that never reached it or was lost.
    static const QRegularExpression fromServer(
        QStringLiteral(R"((?:FATAL|ERROR|PANIC):\s+([0-9A-Z]{5}):\s+(.*)$)"),
        QRegularExpression::MultilineOption);
    // With the multiline option $ also matches at a line's end, so the second capture stops there
    // and leaves out DETAIL or LOCATION lines. For the example above the captures are 28P01, which
    // gives LoginFailed, and the sentence after it.
    const QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const QRegularExpressionMatch m = fromServer.match(text);
    if (m.hasMatch())
        throw EngineError(errorCodeOf(m.captured(1).toLatin1()), m.captured(2).trimmed());
    throw EngineError(ErrorCode::ServiceStopped,
                      text.isEmpty() ? QStringLiteral("The connection to the server was lost.")
                                     : text.section(u'\n', 0, 0));
}

void throwTimeout() {
    throw EngineError(ErrorCode::Timeout, QStringLiteral("Query timeout expired"));
}

} // namespace engine::postgres
