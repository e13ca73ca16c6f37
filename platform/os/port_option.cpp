#include "os/port_option.h"

#include "os/program_manners.h"

namespace os {

quint16 portOption(const QString& option, const QString& text, quint16 lowest) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port < lowest || port > 65535)
        throw CommandLineError(QStringLiteral("%1 takes a port number from %2 to 65535, not '%3'")
                                   .arg(option)
                                   .arg(lowest)
                                   .arg(text)
                                   .toStdString());
    return static_cast<quint16>(port);
}

} // namespace os
