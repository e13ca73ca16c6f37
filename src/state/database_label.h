// The texts of the database label Label13, which the startup probe and every data-module instance
// set. Any thread.
#pragma once

#include <QString>

enum class DatabaseLabel {
    NotConnected,     // before the probe
    ConnectionFailed, // set before a connection is opened; stays when opening fails
    Connected,
};

inline QString databaseLabelText(DatabaseLabel label) {
    switch (label) {
    case DatabaseLabel::NotConnected:
        return QStringLiteral("数据库：未连接");
    case DatabaseLabel::ConnectionFailed:
        return QStringLiteral("数据库：连接失败！");
    case DatabaseLabel::Connected:
        break;
    }
    return QStringLiteral("数据库：已连接！");
}
