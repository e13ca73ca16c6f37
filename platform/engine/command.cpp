#include "engine/command.h"

#include "engine/connection.h"
#include "engine/detail/session.h"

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
    qint64 changed = 0;
    connection_.runStatement(timeout_, [&](detail::Session& session) {
        changed = session.execute(text_, parameters_, prepared_ ? &compiled_ : nullptr);
    });
    return changed;
}

} // namespace engine
