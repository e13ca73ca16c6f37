// Whole-file reads and writes for tests. Reads on any thread; writeFile on the test thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace test_support {

// The file's content; empty when it cannot be read.
QByteArray fileContent(const QString& path);
// The file's content as UTF-8 text; empty when it cannot be read.
QString fileText(const QString& path);

// Writes content to path, making its folder first; fails the test when it cannot (see
// test_support.h).
[[nodiscard]] bool writeFile(const QString& path, const QByteArray& content);

} // namespace test_support
