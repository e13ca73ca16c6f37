// The console's shared state: log line format, the connection count, and changes handed to the
// GUI thread from other threads in order.
#include "c_locale_main.h"
#include "os/error.h"
#include "state/console_state.h"
#include "state/server_log.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>
#include <vector>

class TestConsoleState : public QObject {
    Q_OBJECT
private slots:
    void formatsLogLines_data();
    void formatsLogLines();
    void logLineUsesTheClock();
    void countsConnections();
    void keepsEveryThreadsChangesInOrder();
};

void TestConsoleState::formatsLogLines_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("line");

    const QDate day(2026, 3, 7);
    QTest::newRow("evening") << QDateTime(QDate(2027, 1, 2), QTime(19, 1, 48))
                             << "2027/1/2 19:01:48  text";
    QTest::newRow("morning") << QDateTime(day, QTime(9, 5, 3)) << "2026/3/7 09:05:03  text";
    QTest::newRow("midnight") << QDateTime(day, QTime(0, 0)) << "2026/3/7  text";
    QTest::newRow("one second past midnight")
        << QDateTime(day, QTime(0, 0, 1)) << "2026/3/7 00:00:01  text";
    QTest::newRow("two-digit month and day")
        << QDateTime(QDate(2026, 12, 25), QTime(23, 59, 59)) << "2026/12/25 23:59:59  text";
}

// The test runs under the C locale: the date is the Chinese one all the same.
void TestConsoleState::formatsLogLines() {
    QFETCH(QDateTime, when);
    QFETCH(QString, line);
    QCOMPARE(QLocale::system().language(), QLocale::C);
    QCOMPARE(formatLogLine(when, QStringLiteral("text")), line);
}

void TestConsoleState::logLineUsesTheClock() {
    ConsoleState state;
    const QDateTime when(QDate(2026, 12, 15), QTime(12, 30, 0));
    state.setClock([when] { return when; });
    QSignalSpy spy(&state, &ConsoleState::logLineAppended);
    state.appendLog(QStringLiteral("登陆:PC1  10.0.0.5  admin"));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toString(),
             formatLogLine(when, QStringLiteral("登陆:PC1  10.0.0.5  admin")));
}

void TestConsoleState::countsConnections() {
    ConsoleState state;
    QCOMPARE(state.connectionCount(), QStringLiteral("0"));
    constexpr int threads = 8, perThread = 5000;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&state] {
            for (int i = 0; i < perThread; ++i)
                state.incrementConnectionCount();
        }));
        workers.back()->start();
    }
    for (auto& w : workers)
        w->wait();
    QCOMPARE(state.connectionCount(), QString::number(threads * perThread));
    state.resetConnectionCount();
    QCOMPARE(state.connectionCount(), QStringLiteral("0"));
}

// A receiver in the GUI thread records what reaches it, as the console's controls do.
class Recorder : public QObject {
public:
    QStringList events;
};

void TestConsoleState::keepsEveryThreadsChangesInOrder() {
    ConsoleState state;
    Recorder recorder;
    connect(&state, &ConsoleState::logLineAppended, &recorder,
            [&](const QString& line) { recorder.events << line; });
    connect(&state, &ConsoleState::databaseLabelChanged, &recorder,
            [&](const QString& text) { recorder.events << QStringLiteral("label ") + text; });

    // Every thread adds log lines; thread 0 also sets the label after each of its lines.
    constexpr int threads = 4, perThread = 500;
    const auto label = [](int i) {
        return i % 2 ? DatabaseLabel::Connected : DatabaseLabel::ConnectionFailed;
    };
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&state, &label, t] {
            for (int i = 0; i < perThread; ++i) {
                state.appendLog(QStringLiteral("thread %1 line %2").arg(t).arg(i));
                if (t == 0)
                    state.setDatabaseLabel(label(i));
                state.incrementConnectionCount();
            }
        }));
        workers.back()->start();
    }
    // The GUI thread keeps running its loop while the workers post.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), (threads + 1) * perThread, 30000);
    for (auto& w : workers)
        w->wait();

    QCOMPARE(state.connectionCount(), QString::number(threads * perThread));
    // Each thread's changes, of both kinds, arrive whole and in the order it requested them.
    std::vector<QStringList> perThreadEvents(threads);
    for (const QString& e : recorder.events) {
        const bool isLabel = e.startsWith(QStringLiteral("label "));
        const QString tail = isLabel ? e : e.section(u' ', -4);
        perThreadEvents[isLabel ? 0 : tail.section(u' ', 1, 1).toInt()] << tail;
    }
    for (int t = 0; t < threads; ++t) {
        QStringList expected;
        for (int i = 0; i < perThread; ++i) {
            expected << QStringLiteral("thread %1 line %2").arg(t).arg(i);
            if (t == 0)
                expected << QStringLiteral("label ") + databaseLabelText(label(i));
        }
        QCOMPARE(perThreadEvents[t], expected);
    }
}

QTEST_MAIN_UNDER_C_LOCALE(TestConsoleState, QCoreApplication)
#include "tst_console_state.moc"
