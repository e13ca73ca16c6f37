// The console window at work: closing and showing again through the tray, the options strip, the
// one-second tick, the console state reaching the controls, and "退出(&X)".
#include "console/link_label.h"
#include "console/untMain.h"
#include "console_test_support.h"

#include <QAction>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

// Drives a shown console window through its controls and its ConsoleState and checks what the user
// would see. init builds a new test system and window for each test and waits until the window is
// exposed; cleanup takes them down in reverse order. The tests find controls by object name, then
// click them, trigger actions or emit signals directly. Changes to the state reach the controls
// either with the tick or through the event loop, so a test has to cause one or the other before
// it looks.
class TestMainWindowBehaviour : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void closeHidesAndTrayBringsBack_data();
    void closeHidesAndTrayBringsBack();
    void optionsLabelTogglesStrip();
    void tickShowsConsoleState();
    void stateReachesLogAndDatabaseLabel();
    void exitEndsEveryRunningLoop();

private:
    template <class T> T* control(const char* name) const {
        // Gives null when no child has both this name and this type; the tests use the result
        // unchecked.
        return window_->findChild<T*>(QString::fromUtf8(name));
    }

    std::unique_ptr<ConsoleTestSystem> system_;
    // Declared after system_, so that it is destroyed first even without cleanup.
    std::unique_ptr<TfrmMain> window_;
};

void TestMainWindowBehaviour::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    window_ = std::make_unique<TfrmMain>(system_->programFolder());
    window_->show();
    // The tests compare isVisible and isMinimized, which mean little until the window is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestMainWindowBehaviour::cleanup() {
    // The window goes first, because it was built on the test system's program folder.
    window_.reset();
    system_.reset();
}

void TestMainWindowBehaviour::closeHidesAndTrayBringsBack_data() {
    QTest::addColumn<QString>("bringBack");
    QTest::newRow("显示(&S)") << "P1";
    QTest::newRow("double click on the tray icon") << "double click";
}

void TestMainWindowBehaviour::closeHidesAndTrayBringsBack() {
    QFETCH(QString, bringBack);
    auto* tray = control<QSystemTrayIcon>("TrayNotifyIcon1");

    // close returns false because the window refuses the close event and merely gets out of sight.
    QVERIFY(!window_->close());
    // Without a system tray (as offscreen) the window only goes down, so it stays reachable.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QVERIFY(window_->isHidden());
    else
        QVERIFY(window_->isMinimized() && window_->isVisible());
    QVERIFY(tray->isVisible());

    // A single click is no request to show the window.
    emit tray->activated(QSystemTrayIcon::Trigger);
    // Accepts both ways of being down, since the branch above depends on whether a tray is
    // available.
    QVERIFY(window_->isHidden() || window_->isMinimized());

    if (bringBack == u"P1")
        control<QAction>("P1")->trigger();
    else
        emit tray->activated(QSystemTrayIcon::DoubleClick);
    // A minimized window also counts as visible, so both checks are needed to prove that it is
    // back.
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->isMinimized());
    QVERIFY(tray->isVisible());
}

void TestMainWindowBehaviour::optionsLabelTogglesStrip() {
    auto* strip = control<QWidget>("BackSetPanel");
    auto* label = control<LinkLabel>("Label8");
    QVERIFY(strip->isHidden());
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(strip->isVisible());
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(strip->isHidden());
    // A press that is released outside the label is no click.
    QTest::mousePress(label, Qt::LeftButton);
    // The point lies left of and above the label. Had this counted as a click, the hidden strip
    // would be visible now.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-5, -5));
    QVERIFY(strip->isHidden());
}

void TestMainWindowBehaviour::tickShowsConsoleState() {
    ConsoleState& state = window_->state();
    state.setStatusText(QStringLiteral("正常，已连接."));
    for (int i = 0; i < 3; ++i)
        state.incrementConnectionCount();
    state.setLatestClientVersion(QStringLiteral("c2.1.0"));
    auto* clientVersion = control<QLineEdit>("Cnewver");
    // Fills the field with an address first, so the check shows that the tick replaces existing
    // text with the version.
    clientVersion->setText(
        QStringLiteral("http://www.example.com/quillanperson/download/a/client.rar"));

    // Raises the timer's signal by name instead of waiting for it; timeout is a private signal
    // that other classes cannot emit. The connected slots run before the call returns.
    QVERIFY(QMetaObject::invokeMethod(control<QTimer>("backupTimer"), "timeout"));

    QCOMPARE(control<QLabel>("StatusBar1.Panels[0]")->text(),
             QStringLiteral("状态：正常，已连接."));
    // The three increments above, counted from zero.
    QCOMPARE(control<QLabel>("StatusBar1.Panels[1]")->text(), QStringLiteral("连接：3"));
    QCOMPARE(clientVersion->text(), QStringLiteral("c2.1.0"));
}

void TestMainWindowBehaviour::stateReachesLogAndDatabaseLabel() {
    ConsoleState& state = window_->state();
    auto* memo = control<QPlainTextEdit>("Memo1");
    // A fixed clock keeps the log's time from depending on the moment of the run. The lines are
    // still compared by their endings, so the form of the time stamp is left open.
    state.setClock([] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3)); });
    state.appendLog(QStringLiteral("first"));
    state.appendLog(QStringLiteral("登陆:PC1  10.0.0.5  admin"));
    // Lets updates that wait in the event queue reach the memo before it is read.
    QCoreApplication::processEvents();
    const QStringList lines = memo->toPlainText().split(u'\n');
    // Two entries give exactly two lines, so the memo has no empty line at its end.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QStringLiteral("  first")));
    QVERIFY(lines[1].endsWith(QStringLiteral("  登陆:PC1  10.0.0.5  admin")));

    state.clearLog();
    QCoreApplication::processEvents();
    QCOMPARE(memo->toPlainText(), QString());

    state.setDatabaseLabel(QStringLiteral("数据库：已连接！"));
    QCoreApplication::processEvents();
    QCOMPARE(control<QLabel>("Label13")->text(), QStringLiteral("数据库：已连接！"));
}

void TestMainWindowBehaviour::exitEndsEveryRunningLoop() {
    // "退出(&X)" chosen while a nested loop runs (a modal box, a web request's wait): the nested
    // loop and the program's loop both end.
    bool nestedEnded = false;
    QTimer::singleShot(0, this, [&] {
        QEventLoop nested;
        // Queued before exec, so it fires inside the nested loop, while the program's loop waits
        // below it on the stack.
        QTimer::singleShot(0, this, [&] { control<QAction>("C1")->trigger(); });
        nested.exec();
        nestedEnded = true;
    });
    // Starts the program's loop, which runs the timer above. If the action ended the nested loop
    // alone, this call would not return.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(nestedEnded);
}

QTEST_MAIN(TestMainWindowBehaviour)
#include "tst_untMain_behaviour.moc"
