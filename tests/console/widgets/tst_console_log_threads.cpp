// Several threads write into the console state while the GUI thread runs its loop: every log line
// reaches Memo1 whole, each thread's lines in their order, and the connection count is exact.
#include "console/widgets/untMain.h"
#include "console_test_support.h"
#include "console_window.h"
#include "state/server_log.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

class TestConsoleLogThreads : public QObject {
    Q_OBJECT
private slots:
    void threadsWriteWhileGuiRuns();
};

void TestConsoleLogThreads::threadsWriteWhileGuiRuns() {
    constexpr int threadCount = 6, linesPerThread = 400;
    ConsoleTestSystem system;
    ConsoleWindow frmMain(system.programFolder());
    TfrmMain& window = frmMain.window;
    window.show();
    ConsoleState& state = frmMain.core.state();
    // Not the backup time: no tick of the test starts a backup.
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 5, 3));
    state.setClock([when] { return when; });

    std::atomic<int> running = threadCount;
    std::vector<std::thread> writers;
    for (int t = 0; t < threadCount; ++t) {
        writers.emplace_back([&state, &running, t] {
            for (int i = 0; i < linesPerThread; ++i) {
                state.appendLog(QStringLiteral("登陆:PC%1  10.0.0.%1  line %2").arg(t).arg(i));
                state.incrementConnectionCount();
            }
            --running;
        });
    }
    // The GUI thread runs its loop meanwhile, ticking and drawing as usual.
    while (running > 0)
        QTest::qWait(5);
    for (std::thread& writer : writers)
        writer.join();
    QCoreApplication::processEvents();

    QCOMPARE(state.connectionCount(), QString::number(threadCount * linesPerThread));
    QVERIFY(QMetaObject::invokeMethod(
        frmMain.core.findChild<QTimer*>(QStringLiteral("backupTimer")), "timeout"));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("StatusBar1.Panels[1]"))->text(),
             QStringLiteral("连接：%1").arg(threadCount * linesPerThread));

    const QStringList lines =
        window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), threadCount * linesPerThread);
    const QString prefix = formatLogLine(when, QString());
    static const QRegularExpression text(
        QStringLiteral("^登陆:PC(\\d+)  10\\.0\\.0\\.\\1  line (\\d+)$"));
    std::vector<int> next(threadCount, 0);
    for (const QString& line : lines) {
        QVERIFY2(line.startsWith(prefix), qPrintable(line));
        const QRegularExpressionMatch match = text.match(line.mid(prefix.size()));
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const int thread = match.captured(1).toInt();
        QCOMPARE(match.captured(2).toInt(), next[thread]++);
    }
}

QTEST_MAIN(TestConsoleLogThreads)
#include "tst_console_log_threads.moc"
