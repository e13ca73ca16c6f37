#include "engine/postgres/admin_connection.h"

#include "engine/engine_error.h"
#include "engine/postgres/errors.h"

#include <libpq-fe.h>
#include <vector>

namespace engine::postgres {
namespace {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The error kind of a connection that failed. libpq gives no SQLSTATE for it, so the server's
// refusals are told apart by their messages.
ErrorCode connectFailure(const QString& message) {
    if (message.contains(u"timeout expired"_qs))
        return ErrorCode::ConnectTimeout;
    if (message.contains(u"authentication failed"_qs) ||
        (message.contains(u"role \""_qs) && message.contains(u"does not exist"_qs)))
        return ErrorCode::LoginFailed;
    if (message.contains(u"database \""_qs) && message.contains(u"does not exist"_qs))
        return ErrorCode::DatabaseMissing;
    return ErrorCode::ServiceStopped;
}

int connectTimeoutSeconds(const Deadline& deadline) {
    if (!deadline.limited())
        return 0;
    if (deadline.expired())
        throwTimeout();
    // libpq waits at least 2 seconds for any limit it is given.
    return std::max(2, (deadline.remainingMs() + 999) / 1000);
}

} // namespace

void throwTimeout() {
    throw EngineError(ErrorCode::Timeout, QStringLiteral("Query timeout expired"));
}

AdminConnection::AdminConnection(const ServerTarget& target, const Deadline& deadline)
    : deadline_(deadline) {
    const ConnectParameters parameters = connectParameters(target, connectTimeoutSeconds(deadline));
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (qsizetype i = 0; i < parameters.keywords.size(); ++i) {
        keywords.push_back(parameters.keywords.at(i).constData());
        values.push_back(parameters.values.at(i).constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 0);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        PQfinish(conn_);
        throw EngineError(connectFailure(message), message);
    }
}

AdminConnection::~AdminConnection() {
    PQfinish(conn_);
}

void AdminConnection::limitTime() const {
    if (!deadline_.limited())
        return;
    const int left = deadline_.remainingMs();
    if (left == 0)
        throwTimeout();
    setTimeLimit(left);
}

void AdminConnection::setTimeLimit(int milliseconds) const {
    const QByteArray sql = "SET statement_timeout = " + QByteArray::number(milliseconds);
    check(Result(PQexec(conn_, sql.constData())).get());
}

void AdminConnection::execWithoutLimit(const QString& sql) const {
    setTimeLimit(0);
    check(Result(PQexec(conn_, sql.toUtf8().constData())).get());
}

void AdminConnection::check(const PGresult* result) const {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN)
        return;
    // A statement stopped by its time limit, or by a deadline that passed meanwhile.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (deadline_.expired() || (state && errorCodeOf(state) == ErrorCode::Timeout))
        throwTimeout();
    throwResultError(conn_, result);
}

TextRows AdminConnection::exec(const QString& sql, const QStringList& parameters) const {
    limitTime();
    QList<QByteArray> texts;
    std::vector<const char*> values;
    for (const QString& parameter : parameters)
        texts.append(parameter.toUtf8());
    for (qsizetype i = 0; i < texts.size(); ++i)
        values.push_back(parameters.at(i).isNull() ? nullptr : texts.at(i).constData());
    const Result result(PQexecParams(conn_, sql.toUtf8().constData(), int(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0));
    const PGresult* raw = result.get();
    check(raw);
    TextRows rows;
    for (int row = 0; row < PQntuples(raw); ++row) {
        QStringList fields;
        for (int column = 0; column < PQnfields(raw); ++column)
            fields.append(PQgetisnull(raw, row, column)
                              ? QString()
                              : QString::fromUtf8(PQgetvalue(raw, row, column)));
        rows.append(fields);
    }
    return rows;
}

void AdminConnection::copyIn(const QString& copySql,
                             const std::function<QByteArray()>& nextChunk) const {
    limitTime();
    check(Result(PQexec(conn_, copySql.toUtf8().constData())).get());
    bool sent = true;
    while (sent) {
        const QByteArray chunk = nextChunk();
        if (chunk.isEmpty())
            break;
        sent = PQputCopyData(conn_, chunk.constData(), int(chunk.size())) == 1;
    }
    if (!sent || PQputCopyEnd(conn_, nullptr) != 1)
        throw EngineError(ErrorCode::ServiceStopped,
                          QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
    // The command's result, then the null that ends it.
    while (const Result result{PQgetResult(conn_)})
        check(result.get());
}

int AdminConnection::backendPid() const {
    return PQbackendPID(conn_);
}

QString quotedName(const QString& name) {
    return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
}

QString quotedText(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', u"''"_qs) + u'\'';
}

} // namespace engine::postgres
