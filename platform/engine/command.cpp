/*
 * Holds one statement with its parameters and time limit and runs it through its connection's
 * session.
 */
#include "engine/command.h"

#include "engine/connection.h"
#include "engine/session.h"

namespace engine {

Command::Command(Connection& connection)
    : connection_(connection)
    , timeout_(Connection::kDefaultCommandTimeout) {}

Command::~Command() = default;

void Command::setCommandText(const QString& text) {
    text_ = text;
    // The compiled form belongs to the old text, so it must go with it.
    compiled_.reset();
}

void Command::setPrepared(bool prepared) {
    prepared_ = prepared;
    if (!prepared)
        compiled_.reset();
}

qint64 Command::execute() {
    detail::Session& session = connection_.beginStatement(timeout_);
    // Without preparation the session gets no place to keep a compiled form.
    return session.execute(text_, parameters_, prepared_ ? &compiled_ : nullptr);
}

} // namespace engine
