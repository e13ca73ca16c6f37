/*
 * Hands failures to QTest::qFail, which records them without leaving the calling function.
 */
#include "test_support.h"

#include <QTest>

namespace test_support {

bool fail(const QString& message, const char* file, int line) {
    QTest::qFail(qPrintable(message), file, line);
    return false;
}

} // namespace test_support
