// A statement run on a connection for its effect: any rows it returns are discarded. Used by the
// thread of its connection, which must outlive it.
#pragma once

#include <QString>
#include <QVariantList>
#include <memory>

namespace engine {

class Connection;
namespace detail {
class Cursor;
}

class Command {
public:
    explicit Command(Connection& connection);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    void setCommandText(const QString& text);
    const QString& commandText() const { return text_; }
    // Seconds the statement may run before it is interrupted; 0 waits without limit.
    void setCommandTimeout(int seconds) { timeout_ = seconds; }
    int commandTimeout() const { return timeout_; }
    // A prepared command is compiled once and reused until its text changes.
    void setPrepared(bool prepared);
    bool prepared() const { return prepared_; }
    // Values for the parameters ?1, ?2... of the text, bound as values, never as SQL.
    void setParameters(const QVariantList& values) { parameters_ = values; }

    // Runs every statement of the text (opening the connection when needed) and returns the rows
    // changed. Throws EngineError with the engine's message; text without any statement (empty,
    // blanks, comments) fails with StatementInvalid.
    qint64 execute();

private:
    Connection& connection_;
    QString text_;
    int timeout_;
    bool prepared_ = false;
    QVariantList parameters_;
    std::shared_ptr<detail::Cursor> compiled_;
};

} // namespace engine
