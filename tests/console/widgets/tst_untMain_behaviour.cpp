// The console window at work: closing and showing again through the tray, the options strip, the
// one-second tick, the console state reaching the controls, "退出(&X)", and the version links.
#include "console/core/backup_time.h"
#include "console/core/qt_chinese.h"
#include "console/widgets/link_label.h"
#include "console/widgets/untMain.h"
#include "console_test_support.h"
#include "console_window.h"
#include "os/autorun.h"
#include "scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <functional>

namespace {

// Answers the modal dialogs that the window opens, in turn: each step gets the next dialog once it
// is the active modal widget, from inside that dialog's own loop.
class ModalAnswers : public QObject {
public:
    explicit ModalAnswers(QList<std::function<void(QWidget*)>> steps)
        : steps_(std::move(steps)) {
        connect(&watch_, &QTimer::timeout, this, &ModalAnswers::answer);
        watch_.start(0);
    }
    bool allAnswered() const { return steps_.isEmpty(); }

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == answered_ || steps_.isEmpty())
            return;
        answered_ = modal;
        steps_.takeFirst()(modal);
        if (steps_.isEmpty())
            watch_.stop();
    }

    QList<std::function<void(QWidget*)>> steps_;
    QPointer<QWidget> answered_;
    QTimer watch_;
};

} // namespace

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
    void logWindowKeepsTheNewestLines();
    void exitEndsEveryRunningLoop();
    void button2RemovesAutoRun();
    void linkUnderlineEndsWithText();
    void backupTimeMaskAsTheField_data();
    void backupTimeMaskAsTheField();
    void leavingTimeFieldStoresIt_data();
    void leavingTimeFieldStoresIt();
    void backupTimeAndSwitchAreTheConsoles();
    void backupNowAndRestoreReachTheConsole();
    void missingFileTypedIntoTheRealDialog_data();
    void missingFileTypedIntoTheRealDialog();
    void serverVersionLinkOpensTheProductPage();
    void clientVersionLinkOpensTheArchiveAndShowsThePackage();

public slots:
    // What a link field asked the desktop to open.
    void opened(const QUrl& url) { opened_.append(url); }

private:
    template <class T> T* control(const char* name) const {
        return window_->findChild<T*>(QString::fromUtf8(name));
    }

    std::unique_ptr<ConsoleTestSystem> system_;
    std::unique_ptr<ConsoleWindow> frmMain_;
    TfrmMain* window_ = nullptr;
    QList<QUrl> opened_;
};

void TestMainWindowBehaviour::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
    frmMain_ = std::make_unique<ConsoleWindow>(system_->programFolder());
    window_ = &frmMain_->window;
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    frmMain_->core.state().setWebBase(QStringLiteral("http://vendor.example"));
    opened_.clear();
    for (const char* scheme : {"http", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "opened");
}

void TestMainWindowBehaviour::cleanup() {
    for (const char* scheme : {"http", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    frmMain_.reset();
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

    QVERIFY(!window_->close());
    // Without a system tray (as offscreen) the window only goes down, so it stays reachable.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QVERIFY(window_->isHidden());
    else
        QVERIFY(window_->isMinimized() && window_->isVisible());
    QVERIFY(tray->isVisible());

    // A single click is no request to show the window.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window_->isHidden() || window_->isMinimized());

    if (bringBack == u"P1")
        control<QAction>("P1")->trigger();
    else
        emit tray->activated(QSystemTrayIcon::DoubleClick);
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
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-5, -5));
    QVERIFY(strip->isHidden());
}

void TestMainWindowBehaviour::tickShowsConsoleState() {
    ConsoleState& state = frmMain_->core.state();
    state.setStatusText(QStringLiteral("正常，已连接."));
    for (int i = 0; i < 100; ++i)
        state.incrementConnectionCount();
    state.setLatestClientVersion(QStringLiteral("c2.1.0"));
    auto* clientVersion = control<QLineEdit>("Cnewver");
    clientVersion->setText(
        QStringLiteral("http://www.example.invalid/quillanperson/download/a/client.rar"));

    QVERIFY(QMetaObject::invokeMethod(frmMain_->core.findChild<QTimer*>("backupTimer"), "timeout"));

    QCOMPARE(control<QLabel>("StatusBar1.Panels[0]")->text(),
             QStringLiteral("状态：正常，已连接."));
    auto* connections = control<QLabel>("StatusBar1.Panels[1]");
    QCOMPARE(connections->text(), QStringLiteral("连接：100"));
    // The whole count is seen, not cut off at its panel's border.
    QVERIFY(connections->fontMetrics().horizontalAdvance(connections->text()) <=
            connections->contentsRect().width());
    QCOMPARE(clientVersion->text(), QStringLiteral("c2.1.0"));
}

void TestMainWindowBehaviour::stateReachesLogAndDatabaseLabel() {
    ConsoleState& state = frmMain_->core.state();
    auto* memo = control<QPlainTextEdit>("Memo1");
    state.setClock([] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3)); });
    state.appendLog(QStringLiteral("first"));
    state.appendLog(QStringLiteral("登陆:PC1  10.0.0.5  admin"));
    QCoreApplication::processEvents();
    const QStringList lines = memo->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QStringLiteral("  first")));
    QVERIFY(lines[1].endsWith(QStringLiteral("  登陆:PC1  10.0.0.5  admin")));

    state.clearLog();
    QCoreApplication::processEvents();
    QCOMPARE(memo->toPlainText(), QString());

    state.setDatabaseLabel(DatabaseLabel::Connected);
    QCoreApplication::processEvents();
    QCOMPARE(control<QLabel>("Label13")->text(), QStringLiteral("数据库：已连接！"));
}

void TestMainWindowBehaviour::logWindowKeepsTheNewestLines() {
    ConsoleState& state = frmMain_->core.state();
    auto* memo = control<QPlainTextEdit>("Memo1");
    const QString computer(4 * 1024 * 1024, u'C');
    for (int i = 0; i < 10005; ++i)
        state.appendLog(u"登陆:"_qs + (i < 5 ? computer : QString::number(i)));
    QCoreApplication::processEvents();
    QCOMPARE(memo->blockCount(), 10000);
    QVERIFY(memo->document()->firstBlock().text().endsWith(u"  登陆:5"_qs));
    QVERIFY(memo->document()->characterCount() < 10000 * 64);
}

void TestMainWindowBehaviour::exitEndsEveryRunningLoop() {
    // "退出(&X)" chosen while a nested loop runs (a modal box, a web request's wait): the nested
    // loop and the program's loop both end.
    bool nestedEnded = false;
    QTimer::singleShot(0, this, [&] {
        QEventLoop nested;
        QTimer::singleShot(0, this, [&] { control<QAction>("C1")->trigger(); });
        nested.exec();
        nestedEnded = true;
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(nestedEnded);
}

void TestMainWindowBehaviour::button2RemovesAutoRun() {
    QVERIFY(os::AutoRun::openFolder());
    os::AutoRun::setCommand(QStringLiteral("\"/opt/hr/vevuvevod\""));
    ScriptedDialogs dialogs;

    control<QPushButton>("Button2")->click();
    QVERIFY(!os::AutoRun::command());
    // Without an entry the command has nothing to do, and says nothing either way.
    control<QPushButton>("Button2")->click();
    QVERIFY(dialogs.messages.isEmpty());
}

void TestMainWindowBehaviour::linkUnderlineEndsWithText() {
    auto* label = control<LinkLabel>("Label4");
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    label->render(&image);
    // The rightmost drawn pixel on any row: the underline must stop where the text's last
    // character ends, not run on under the trailing blanks.
    int rightmost = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = image.width() - 1; x > rightmost; --x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                rightmost = x;
        }
    }
    const QFontMetrics metrics(label->font());
    QVERIFY(rightmost >= 0);
    QVERIFY2(rightmost < metrics.horizontalAdvance(QStringLiteral("服务器：")) + 1,
             qPrintable(QString::number(rightmost)));
}

void TestMainWindowBehaviour::backupTimeMaskAsTheField_data() {
    QTest::addColumn<QString>("text");
    for (const char* text : {"12:30:00", "", "noon", "8:00:00", "0815", "8:5:3", "1:2", "::",
                             "12:30:00:45", "a1b2c3d4e5f6", "  :  :  ", "12 30 00", "٣:00:00"})
        QTest::newRow(text) << QString::fromUtf8(text);
}

// The core fills the backup-time field with text that has been through the field's mask, so
// that the headless console holds what the window's field would show.
void TestMainWindowBehaviour::backupTimeMaskAsTheField() {
    QFETCH(QString, text);
    auto* field = control<QLineEdit>("dxMaskEdit1");
    field->setText(text);
    QCOMPARE(console::maskedBackupTime(text), field->displayText());
}

void TestMainWindowBehaviour::leavingTimeFieldStoresIt_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("digits missing") << "0815"
                                    << "08:15:";
    QTest::newRow("every digit") << "073000"
                                 << "07:30:00";
    QTest::newRow("nothing") << ""
                             << "12:30:00";
}

// Also a time with digits missing, which a masked field does not report as edited.
void TestMainWindowBehaviour::leavingTimeFieldStoresIt() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    control<LinkLabel>("Label8")->clicked();
    auto* field = control<QLineEdit>("dxMaskEdit1");
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, typed);
    control<QPushButton>("Button1")->setFocus();

    QCOMPARE(system_->config().read(Config::kBackupTime), stored);
}

// What the user types and clears reaches the console at once; the field and the box show what the
// console holds.
void TestMainWindowBehaviour::backupTimeAndSwitchAreTheConsoles() {
    ConsoleCore& core = frmMain_->core;
    control<LinkLabel>("Label8")->clicked();
    auto* field = control<QLineEdit>("dxMaskEdit1");
    auto* box = control<QCheckBox>("CheckBox1");
    QCOMPARE(core.backupTimeText(), field->displayText());
    QVERIFY(core.dailyBackup() && box->isChecked());

    field->setFocus();
    field->clear();
    QTest::keyClicks(field, u"0715"_qs);
    box->click();

    QCOMPARE(core.backupTimeText(), u"07:15:  "_qs);
    QVERIFY(!core.dailyBackup());
}

void TestMainWindowBehaviour::backupNowAndRestoreReachTheConsole() {
    ScriptedDialogs dialogs;
    dialogs.messageAnswers = {console::MessageButton::No};
    control<QPushButton>("Button4")->click();
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages[0].title, QStringLiteral("断开客户端连接"));

    // No engine here: the backup fails without a word at the console, but says so in its log.
    QTest::mouseClick(control<LinkLabel>("Label9"), Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(control<QPlainTextEdit>("Memo1")->toPlainText().contains(QStringLiteral("备份失败：")));
    QCOMPARE(dialogs.messages.size(), 1);
}

void TestMainWindowBehaviour::missingFileTypedIntoTheRealDialog_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("questionTitle");
    QTest::addColumn<QString>("dialogTitle");
    QTest::newRow("恢复备份") << "Button4"
                              << "断开客户端连接"
                              << "数据恢复";
    QTest::newRow("修复数据库") << "Label12"
                                << "修复数据库"
                                << "从备份文件修复数据库";
}

// The user's own steps through Qt's real boxes and file dialog: the question answered Yes, a name
// typed that no file has, the dialog's Open button; the command's own box says so.
void TestMainWindowBehaviour::missingFileTypedIntoTheRealDialog() {
    QFETCH(QString, command);
    QFETCH(QString, questionTitle);
    QFETCH(QString, dialogTitle);
    QVERIFY(useQtSimplifiedChineseTexts());
    const QString backups = system_->programFolder() + QStringLiteral("backdata");
    QVERIFY(QDir().mkpath(backups));
    QStringList titles, texts;
    QString folder;
    QMessageBox::Icon missingIcon{};
    ModalAnswers answers({
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            titles << box->windowTitle();
            box->button(QMessageBox::Yes)->click();
        },
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            titles << dialog->windowTitle();
            folder = dialog->directory().absolutePath();
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("不存在.dbk"));
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                ->button(QDialogButtonBox::Open)
                ->click();
        },
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            titles << box->windowTitle();
            texts << box->text();
            missingIcon = box->icon();
            box->button(QMessageBox::Ok)->click();
        },
    });
    if (command == u"Button4") {
        control<QPushButton>("Button4")->click();
    } else {
        QTest::mouseClick(control<LinkLabel>("Label8"), Qt::LeftButton);
        QTest::mouseClick(control<LinkLabel>("Label12"), Qt::LeftButton);
    }
    QVERIFY(answers.allAnswered());
    QCOMPARE(titles, QStringList({questionTitle, dialogTitle, "系统提示"}));
    QCOMPARE(folder, QDir(backups).absolutePath());
    QCOMPARE(texts, QStringList{"文件不存在，请确认文件名是否正确！"});
    QCOMPARE(missingIcon, QMessageBox::NoIcon);
}

void TestMainWindowBehaviour::serverVersionLinkOpensTheProductPage() {
    auto* link = control<QLineEdit>("Scurver");
    const QString version = link->text();
    QEvent leave(QEvent::Leave);
    // Leaving before any click changes nothing.
    link->setText(QStringLiteral("shown"));
    QCoreApplication::sendEvent(link, &leave);
    QCOMPARE(link->text(), QStringLiteral("shown"));
    link->setText(version);

    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(opened_, QList<QUrl>{QUrl("http://vendor.example/product.html")});
    QCOMPARE(link->text(), QStringLiteral("http://vendor.example/product.html"));
    QCoreApplication::sendEvent(link, &leave);
    QCOMPARE(link->text(), version);
}

void TestMainWindowBehaviour::clientVersionLinkOpensTheArchiveAndShowsThePackage() {
    // No desktop session bus: the package's folder is opened.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto* link = control<QLineEdit>("Cnewver");
    link->setText(QStringLiteral("c2.1.0"));
    const QUrl archive("http://vendor.example/quillanperson/download/a/client.rar");

    // A double click as the desktop delivers it: the first press and release, then the double
    // click in place of the second press.
    QTest::mouseClick(link, Qt::LeftButton);
    QTest::mouseDClick(link, Qt::LeftButton);
    QCOMPARE(link->text(), archive.toString());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    QCOMPARE(link->text(), QStringLiteral("c2.1.0"));
    QTRY_COMPARE(opened_.size(), 2);
    QCOMPARE(opened_[0], archive);
    QCOMPARE(opened_[1], QUrl::fromLocalFile(QDir(system_->programFolder()).absolutePath()));
}

QTEST_MAIN(TestMainWindowBehaviour)
#include "tst_untMain_behaviour.moc"
