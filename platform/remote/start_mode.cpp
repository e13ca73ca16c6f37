/*
 * Scans the arguments once per switch name, so which mode wins follows from the order of the
 * tests, not from the order on the command line.
 */
#include "remote/start_mode.h"

namespace remote {

namespace {

bool hasSwitch(const QStringList& arguments, QLatin1String name) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The whole rest must match: "/regserver" does, while "--regserver" leaves "-regserver"
        // and does not.
        if ((argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'))) &&
            QStringView(argument).mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

StartMode startModeOf(const QStringList& arguments) {
    if (hasSwitch(arguments, QLatin1String("EMBEDDING")) ||
        hasSwitch(arguments, QLatin1String("AUTOMATION")))
        return StartMode::Automation;
    if (hasSwitch(arguments, QLatin1String("REGSERVER")))
        return StartMode::RegisterServer;
    if (hasSwitch(arguments, QLatin1String("UNREGSERVER")))
        return StartMode::UnregisterServer;
    return StartMode::Normal;
}

} // namespace remote
