#include "log.h"

#include "os/log_text.h"

#include <QDateTime>
#include <cstdio>

namespace sconn {

void logLine(const QString& text) {
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODate) +
                             QStringLiteral(" sconn: ") + os::logText(text) + QLatin1Char('\n'))
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace sconn
