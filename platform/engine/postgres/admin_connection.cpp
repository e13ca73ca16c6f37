#include "engine/postgres/admin_connection.h"

#include "engine/engine_error.h"
#include "engine/postgres/errors.h"

#include <memory>
#include <vector>

namespace engine::postgres {
namespace {

// Rounds the time left up to whole seconds, with 2 as the least: 2500 ms gives 3 and 300 ms gives
// 2. A deadline without a limit gives 0.
int connectTimeoutSeconds(const Deadline& deadline) {
    if (!deadline.limited())
        return 0;
    if (deadline.expired())
        throwTimeout();
    // libpq waits at least 2 seconds for any limit it is given.
    return std::max(2, (deadline.remainingMs() + 999) / 1000);
}

} // namespace

AdminConnection::AdminConnection(const ServerTarget& target, const Deadline& deadline)
    : link_(target, connectTimeoutSeconds(deadline))
    , deadline_(deadline) {}

void AdminConnection::limitTime() const {
    if (!deadline_.limited())
        return;
    const int left = deadline_.remainingMs();
    // A zero must not reach the server, because statement_timeout = 0 switches the limit off.
    if (left == 0)
        throwTimeout();
    setTimeLimit(left);
}

void AdminConnection::setTimeLimit(int milliseconds) const {
    const QByteArray sql = "SET statement_timeout = " + QByteArray::number(milliseconds);
    // The temporary Result lives until the end of the whole expression, so check can still read
    // it.
    check(Result(PQexec(link_.get(), sql.constData())).get());
}

void AdminConnection::execScript(const QString& sql) const {
    limitTime();
    check(Result(PQexec(link_.get(), sql.toUtf8().constData())).get());
}

void AdminConnection::execWithoutLimit(const QString& sql) const {
    setTimeLimit(0);
    check(Result(PQexec(link_.get(), sql.toUtf8().constData())).get());
}

void AdminConnection::check(const PGresult* result) const {
    // The status is looked at before the deadline: a statement that succeeded counts as done even
    // if the deadline passed meanwhile. PGRES_COPY_IN is the good answer to the COPY that copyIn
    // starts.
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN)
        return;
    // A statement stopped by its time limit, or by a deadline that passed meanwhile.
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (deadline_.expired() || (state && errorCodeOf(state) == ErrorCode::Timeout))
        throwTimeout();
    throwResultError(link_.get(), result);
}

TextRows AdminConnection::exec(const QString& sql, const QStringList& parameters) const {
    limitTime();
    // texts owns the UTF-8 bytes that values points into, so it has to stay unchanged until
    // PQexecParams returns.
    QList<QByteArray> texts;
    std::vector<const char*> values;
    for (const QString& parameter : parameters)
        texts.append(parameter.toUtf8());
    // A null QString is sent as SQL NULL, an empty one that is not null as an empty text.
    for (qsizetype i = 0; i < texts.size(); ++i)
        values.push_back(parameters.at(i).isNull() ? nullptr : texts.at(i).constData());
    // Without parameter types the server infers them from the statement; the final 0 asks for
    // results as text, which the loop below relies on.
    const Result result(PQexecParams(link_.get(), sql.toUtf8().constData(), int(values.size()),
                                     nullptr, values.data(), nullptr, nullptr, 0));
    const PGresult* raw = result.get();
    check(raw);
    TextRows rows;
    for (int row = 0; row < PQntuples(raw); ++row) {
        // PQgetvalue gives an empty string for NULL too, so only PQgetisnull can tell the two
        // apart.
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
    check(Result(PQexec(link_.get(), copySql.toUtf8().constData())).get());
    bool sent = true;
    while (sent) {
        const QByteArray chunk = nextChunk();
        if (chunk.isEmpty())
            break;
        sent = PQputCopyData(link_.get(), chunk.constData(), int(chunk.size())) == 1;
    }
    // PQputCopyEnd runs only if every chunk was accepted; its null argument ends the copy normally
    // instead of making it fail.
    if (!sent || PQputCopyEnd(link_.get(), nullptr) != 1)
        throw EngineError(ErrorCode::ServiceStopped,
                          QString::fromUtf8(PQerrorMessage(link_.get())).trimmed());
    // The command's result, then the null that ends it.
    while (const Result result{PQgetResult(link_.get())})
        check(result.get());
}

int AdminConnection::backendPid() const {
    return PQbackendPID(link_.get());
}

QString AdminConnection::passwordVerifier(const QString& password, const QString& role) const {
    const std::unique_ptr<char, void (*)(void*)> verifier(
        PQencryptPasswordConn(link_.get(), password.toUtf8().constData(), role.toUtf8().constData(),
                              nullptr),
        PQfreemem);
    if (!verifier)
        throw EngineError(ErrorCode::StatementFailed,
                          QString::fromUtf8(PQerrorMessage(link_.get())).trimmed());
    return QString::fromUtf8(verifier.get());
}

QString quotedName(const QString& name) {
    // Doubles inner quotes, so a"b becomes "a""b". The copy is needed because replace changes the
    // string it is called on.
    return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
}

QString quotedText(const QString& text) {
    // The same for literals: it's becomes 'it''s'. Other characters, backslashes included, pass
    // unchanged.
    return u'\'' + QString(text).replace(u'\'', u"''"_qs) + u'\'';
}

} // namespace engine::postgres
