// The file helpers in the form that the console tests call them. Here a failed write marks the
// test failed but lets it go on; other tests use file_helpers.h and stop at the call site.
#pragma once

#include "file_helpers.h"

#include <QTest>

using test_support::fileContent;

inline void writeFile(const QString& path, const QByteArray& content) {
    QVERIFY(test_support::writeFile(path, content));
}
