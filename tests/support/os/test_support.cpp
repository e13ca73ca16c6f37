#include "test_support.h"

#include <QTest>

namespace test_support {

bool fail(const QString& message, std::source_location where) {
    QTest::qFail(qPrintable(message), where.file_name(), int(where.line()));
    return false;
}

} // namespace test_support
