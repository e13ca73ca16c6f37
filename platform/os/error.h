// The exception that every failure of the system travels as: a message text for the user.
#pragma once

#include <QString>
#include <stdexcept>

namespace os {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message) {}
    const QString& message() const noexcept { return message_; }
    // The SQL Server error number of a failed client statement, as clients branch on it; 0 for
    // every other failure.
    int sqlNumber() const noexcept { return sqlNumber_; }

protected:
    Error(const QString& message, int sqlNumber)
        : std::runtime_error(message.toStdString())
        , message_(message)
        , sqlNumber_(sqlNumber) {}

private:
    QString message_;
    int sqlNumber_ = 0;
};

} // namespace os
