// Test helper: the message of the os::Error an action raises. Test thread.
#pragma once

#include "os/error.h"

#include <QString>

template <typename Action> QString errorOf(Action action) {
    try {
        action();
    } catch (const os::Error& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}
