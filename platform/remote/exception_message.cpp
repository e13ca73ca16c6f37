#include "remote/exception_message.h"

#include "os/error.h"

#include <exception>

namespace remote {

QString currentExceptionMessage() {
    try {
        throw;
    } catch (const os::Error& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

int currentExceptionSqlNumber() {
    try {
        throw;
    } catch (const os::Error& error) {
        return error.sqlNumber();
    } catch (...) {
        return 0;
    }
}

} // namespace remote
