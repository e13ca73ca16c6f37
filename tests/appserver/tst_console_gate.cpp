// The gate through which data-module instances reach the console: an instance created before the
// console is ready waits for it, a bounded time, and then fails with a clear message instead of
// keeping its client waiting.
#include "appserver/console_gate.h"
#include "appserver/console_report.h"
#include "os/error.h"
#include "state/console_state.h"

#include <QTest>
#include <future>

using namespace std::chrono_literals;

class TestConsoleGate : public QObject {
    Q_OBJECT
private slots:
    void openGateAnswersAtOnce();
    void waitEndsWhenOpened();
    void waitFailsAfterItsLimit();
    void laterOpenChangesNothing();
};

void TestConsoleGate::openGateAnswersAtOnce() {
    ConsoleState state;
    appserver::ConsoleReport report(state);
    appserver::ConsoleGate gate;
    gate.open(report);
    QCOMPARE(&gate.wait(0ms), &report);
}

void TestConsoleGate::waitEndsWhenOpened() {
    ConsoleState state;
    appserver::ConsoleReport report(state);
    appserver::ConsoleGate gate;
    auto waiting = std::async(std::launch::async, [&gate] { return &gate.wait(60s); });
    QCOMPARE(waiting.wait_for(20ms), std::future_status::timeout);

    gate.open(report);

    QCOMPARE(waiting.get(), &report);
}

void TestConsoleGate::waitFailsAfterItsLimit() {
    appserver::ConsoleGate gate;
    QVERIFY_THROWS_EXCEPTION(os::Error, gate.wait(50ms));
    try {
        gate.wait(1s);
        QFAIL("the wait did not fail");
    } catch (const os::Error& error) {
        QCOMPARE(error.message(),
                 QStringLiteral("The server's console did not start within 1 seconds"));
    }
}

void TestConsoleGate::laterOpenChangesNothing() {
    ConsoleState first, second;
    appserver::ConsoleReport firstReport(first), secondReport(second);
    appserver::ConsoleGate gate;
    gate.open(firstReport);
    gate.open(secondReport);
    QCOMPARE(&gate.wait(0ms), &firstReport);
}

QTEST_GUILESS_MAIN(TestConsoleGate)
#include "tst_console_gate.moc"
