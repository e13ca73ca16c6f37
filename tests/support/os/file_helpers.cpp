/*
 * Reads and writes whole files for tests; reading answers an unreadable file with empty content,
 * while writing reports its failure to the test.
 */
#include "file_helpers.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace test_support {

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fileText(const QString& path) {
    return QString::fromUtf8(fileContent(path));
}

bool writeFile(const QString& path, const QByteArray& content) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(u"Cannot make the folder "_qs + folder);
    QFile file(path);
    // flush() brings out an error of the buffered write here, where it can still be reported.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return fail(u"Cannot write "_qs + path + u": "_qs + file.errorString());
    return true;
}

} // namespace test_support
