// The console core's routines around the startup: a command's failure in the standard error box,
// every log line and every shown message also on standard error (whole lines, from any thread),
// an instance's creation failure in a box that blocks no one, and the headless front end's
// answers.
#include "captured_standard_error.h"
#include "console/core/console_core.h"
#include "console/core/failure_wording.h"
#include "console/core/headless_view.h"
#include "console_test_support.h"
#include "engine/engine_error.h"
#include "os/error.h"
#include "os/program_info.h"
#include "state/server_log.h"

#include <QTemporaryFile>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A fixed time gives every log line the same stamp, so whole lines can be compared.
const QDateTime kNow(QDate(2026, 12, 15), QTime(12, 30, 5));

} // namespace

class TestConsoleCore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandFailuresReachErrorBox_data();
    void commandFailuresReachErrorBox();
    void logAndMessagesReachStandardError();
    void logLinesFromThreadsStayWhole();
    void creationFailureIsNotice();
    void reasonsInChinese_data();
    void reasonsInChinese();
    void headlessAnswersCautiously_data();
    void headlessAnswersCautiously();

private:
    std::unique_ptr<ConsoleTestSystem> system_;
    std::unique_ptr<ConsoleCore> console_;
    RecordingView view_;
};

void TestConsoleCore::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
    // One test object serves all rows, so what an earlier row recorded must go before messages are
    // counted again.
    view_ = RecordingView();
    console_ = std::make_unique<ConsoleCore>(system_->programFolder());
    console_->attach(view_);
    console_->state().setClock([] { return kNow; });
}

// Reverse order of init(): the console was built on the program folder that system_ provides, so
// it goes first.
void TestConsoleCore::cleanup() {
    console_.reset();
    system_.reset();
}

// Failure 0 throws os::Error, 1 a standard exception, 2 nothing. The empty text marks the row that
// expects no box.
void TestConsoleCore::commandFailuresReachErrorBox_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("text");
    QTest::newRow("os::Error") << 0 << "无法连接数据库";
    QTest::newRow("other exception") << 1 << "bad thing";
    QTest::newRow("no failure") << 2 << "";
}

void TestConsoleCore::commandFailuresReachErrorBox() {
    QFETCH(int, failure);
    QFETCH(QString, text);
    bool after = false;
    console_->runCommand([&] {
        if (failure == 0)
            throw os::Error(text);
        if (failure == 1)
            throw std::runtime_error(text.toStdString());
        after = true;
    });
    // The flag is set behind both throws, so it tells that the command ran to its end; an
    // exception leaves it false and must not escape runCommand().
    QCOMPARE(after, text.isEmpty());
    QCOMPARE(view_.messages.size(), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty()) {
        const console::Message& box = view_.messages.first();
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, console::MessageIcon::Critical);
        QCOMPARE(box.buttons, console::MessageButtons(console::MessageButton::Ok));
        QCOMPARE(box.title, os::programTitle());
    }
}

void TestConsoleCore::logAndMessagesReachStandardError() {
    CapturedStandardError captured;
    QVERIFY(captured.isValid());

    console_->state().appendLog(QStringLiteral("登陆:PC1  10.0.0.5  admin"));
    console_->showStandardError(QStringLiteral("Engine stopped.\nNo connection."));

    // Formatting an empty text leaves just the stamp and its separator, ready to be put before
    // each expected text.
    const QString stamp = formatLogLine(kNow, QString());
    // The message's line break becomes a blank, so one message stays one line; the two lines keep
    // the order of the calls.
    QCOMPARE(captured.lines(), QStringList({stamp + "登陆:PC1  10.0.0.5  admin",
                                            stamp + "Engine stopped. No connection."}));
}

void TestConsoleCore::logLinesFromThreadsStayWhole() {
    constexpr int threadCount = 4, linesPerThread = 200;
    // Each of the 300 characters takes three bytes in UTF-8, so a line carries 900 bytes of filler
    // and a write torn by another thread would show.
    const QString filler(300, u'字');
    CapturedStandardError captured;
    QVERIFY(captured.isValid());

    std::vector<std::thread> writers;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop changes it; filler and this may go by reference
        // since all threads are joined before the test ends.
        writers.emplace_back([this, t, &filler] {
            for (int i = 0; i < linesPerThread; ++i)
                console_->state().appendLog(QStringLiteral("%1 %2 ").arg(t).arg(i) + filler);
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    const QStringList lines = captured.lines();
    QCOMPARE(lines.size(), threadCount * linesPerThread);
    const QString stamp = formatLogLine(kNow, QString());
    // A stamp in front, filler at the end and exactly 300 filler characters rule out a piece of
    // another line in between. The order among threads is left open.
    for (const QString& line : lines)
        QVERIFY2(line.startsWith(stamp) && line.endsWith(filler) &&
                     line.count(u'字') == filler.size(),
                 qPrintable(line.left(80)));
}

void TestConsoleCore::creationFailureIsNotice() {
    CapturedStandardError captured;
    QVERIFY(captured.isValid());

    console_->reportCreationFailure(QStringLiteral("Unable to restore the password"));

    // A notice is recorded apart from messages, the boxes that wait for an answer, so none of
    // those may appear.
    QVERIFY(view_.messages.isEmpty());
    QCOMPARE(view_.notices.size(), 1);
    QCOMPARE(view_.notices[0].icon, console::MessageIcon::Critical);
    QCOMPARE(view_.notices[0].text, QStringLiteral("Unable to restore the password"));
    QCOMPARE(captured.lines(),
             QStringList(formatLogLine(kNow, QStringLiteral("Unable to restore the password"))));
}

void TestConsoleCore::reasonsInChinese_data() {
    QTest::addColumn<int>("engineCode"); // -1: not an engine error
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    using engine::ErrorCode;
    QTest::newRow("engine stopped")
        << int(ErrorCode::ServiceStopped) << "Engine instance QUILLANPERSON stopped."
        << "数据库引擎服务未运行或已停止";
    QTest::newRow("login") << int(ErrorCode::LoginFailed) << "Login failed for user 'sa'."
                           << "数据库登录失败：用户名或密码不正确";
    QTest::newRow("backup file") << int(ErrorCode::FileError)
                                 << "Cannot open backup device '/x/a.dbk'."
                                 << "数据库引擎无法创建或写入文件";
    QTest::newRow("unsigned update") << -1 << "The file carries no signature"
                                     << "文件没有签名";
    QTest::newRow("signature with OpenSSL's reasons")
        << -1 << "The signature does not verify: certificate verify error"
        << "签名校验失败：文件已被改动，或不是受信任的发布者所签";
    QTest::newRow("unknown reason keeps its words") << -1 << "Cannot create the folder /x"
                                                    << "Cannot create the folder /x";
}

void TestConsoleCore::reasonsInChinese() {
    QFETCH(int, engineCode);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    const std::unique_ptr<os::Error> error =
        engineCode < 0
            ? std::make_unique<os::Error>(message)
            : std::make_unique<engine::EngineError>(engine::ErrorCode(engineCode), message);
    QCOMPARE(console::chineseReason(*error), reason);
}

// Where a choice is offered the declining button is expected: No for Yes/No, Cancel for OK/Cancel.
// OK comes back only when it stands alone.
void TestConsoleCore::headlessAnswersCautiously_data() {
    using B = console::MessageButton;
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << int(B::Ok) << int(B::Ok);
    QTest::newRow("Yes/No") << int(B::Yes | B::No) << int(B::No);
    QTest::newRow("OK/Cancel") << int(B::Ok | B::Cancel) << int(B::Cancel);
}

void TestConsoleCore::headlessAnswersCautiously() {
    QFETCH(int, buttons);
    QFETCH(int, answer);
    console::HeadlessView headless;
    QCOMPARE(
        int(headless.showMessage(
            {console::MessageIcon::Question, console::MessageButtons::fromInt(buttons), {}, {}})),
        answer);
}

QTEST_GUILESS_MAIN(TestConsoleCore)
#include "tst_console_core.moc"
