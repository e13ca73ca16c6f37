// The file that the crash test's child rewrites: every version is fully determined by its counter,
// so a version read back can be checked byte for byte. Test thread and child process.
#pragma once

#include <QByteArray>
#include <QString>

namespace crash_file {

inline const QString kSection = QStringLiteral("Link");
inline const QString kKey = QStringLiteral("Payload");

inline QString payload(int counter) {
    return QString::number(counter) + QLatin1Char(':') + QString(1000, QLatin1Char('p'));
}

inline int counterOf(const QString& payload) {
    return payload.section(QLatin1Char(':'), 0, 0).toInt();
}

// Large enough (about 80 kB) that a write torn by a kill would be caught.
inline QByteArray content(int counter) {
    const auto fillers = [](char first) {
        QByteArray lines;
        for (int i = 0; i < 20; ++i)
            lines += "Filler" + QByteArray(1, first) + QByteArray::number(i) + '=' +
                     QByteArray(2000, char('a' + i)) + '\n';
        return lines;
    };
    return "; rewritten by the crash test\n[Link]\n" + fillers('A') +
           "Payload=" + payload(counter).toUtf8() + '\n' + fillers('B');
}

} // namespace crash_file
