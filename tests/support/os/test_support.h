// How checks fail in the tests, and the one way helpers and fixtures report a failure.
//
// What QtTest 6.4 does:
// - QVERIFY, QCOMPARE and QFAIL mark the test failed and return from the function they are
//   written in. Inside a helper or a constructor that is the helper, not the test: the test goes
//   on, e.g. with a fixture half made whose system root is still "/".
// - An exception that escapes a test function is reported as a failure, and then QtTest throws it
//   on: the program aborts. No later test runs and no destructor runs, so temporary folders and
//   child processes are left behind. Failures are therefore never thrown to QtTest on purpose
//   (an unexpected exception of the code under test still fails loudly).
// - When init() fails, QtTest runs neither that test function nor cleanup(); when
//   initTestCase() fails, it runs no test function at all.
//
// So:
// - A helper that can fail says why with fail() and returns a [[nodiscard]] bool (or an empty
//   value); the test stops at the call site:  QVERIFY(writeFile(path, bytes));
// - A fixture says why with fail() and answers isValid(). Make it in init() or initTestCase(), so
//   that its failure keeps the test functions from running, and check QVERIFY(x.isValid())
//   before anything that follows it in the same function.
// - TestSystemRoot never leaves the system root at "/" (see test_system_root.h).
#pragma once

#include <QString>

namespace test_support {

// Marks the running test failed with message, reported at the caller's file and line; always
// false, so that a helper can `return fail(...)`. Test thread only, as every QtTest check. (The
// compiler's builtins stand in for std::source_location, which clang 14 cannot give with
// libstdc++ 12.)
bool fail(const QString& message, const char* file = __builtin_FILE(), int line = __builtin_LINE());

} // namespace test_support
