// The exception that every failure of the system travels as: a message text for the user.
#pragma once

#include <QString>
#include <stdexcept>

namespace os {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace os
