// A connection of the administration's own to one database of a PostgreSQL server, on libpq:
// statements with text parameters, bounded by the statement's deadline, failing with the engine's
// error kinds. Used by one thread.
#pragma once

#include "engine/deadline.h"
#include "engine/postgres/link.h"
#include "engine/postgres/server_target.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace engine::postgres {

// The rows of a result, each value as text (a null as a null QString).
using TextRows = QList<QStringList>;

class AdminConnection {
public:
    // Connects to the target's database before the deadline. Throws EngineError: LoginFailed,
    // DatabaseMissing, ConnectTimeout, ServiceStopped.
    AdminConnection(const ServerTarget& target, const Deadline& deadline);

    // Runs one statement with its parameters ($1, $2...) as text. Throws EngineError by the
    // server's SQLSTATE; Timeout once the deadline has passed.
    TextRows exec(const QString& sql, const QStringList& parameters = {}) const;
    // Runs a script of statements without parameters before the deadline. Throws as exec().
    void execScript(const QString& sql) const;
    // Runs one statement with no time limit, for the clean-up after a failure, which must happen
    // even when the failure was the deadline. Throws EngineError.
    void execWithoutLimit(const QString& sql) const;
    // Runs a COPY ... FROM STDIN statement with the rows that nextChunk gives in COPY's text
    // format, until it gives an empty chunk.
    void copyIn(const QString& copySql, const std::function<QByteArray()>& nextChunk) const;

    int backendPid() const;
    // The verifier of a role's password in the form the server keeps (its password_encryption),
    // so that the password itself never reaches the server's statement log. Throws EngineError.
    QString passwordVerifier(const QString& password, const QString& role) const;

private:
    void limitTime() const;
    void setTimeLimit(int milliseconds) const;
    void check(const PGresult* result) const;

    Link link_;
    const Deadline& deadline_;
};

// The SQL text of an identifier, in double quotes: its letter case is kept.
QString quotedName(const QString& name);
// The SQL text of a string literal.
QString quotedText(const QString& text);

} // namespace engine::postgres
