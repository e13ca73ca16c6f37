// The main function of a test that runs under the C locale, as a service started without LANG
// does: what the console shows in Chinese is shown to be so whatever the process's locale.
#pragma once

#include <QTest>
#include <QtGlobal>

// Like QTEST_MAIN, with Application (QCoreApplication or QApplication) made after the locale is
// set.
#define QTEST_MAIN_UNDER_C_LOCALE(TestObject, Application)                                         \
    int main(int argc, char** argv) {                                                              \
        qputenv("LC_ALL", "C.UTF-8");                                                              \
        qputenv("LANG", "C.UTF-8");                                                                \
        Application application(argc, argv);                                                       \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
