// The console window's controls: every described control found by its name, with its kind, place
// and start text; the frame, the tray menu, the timers and the status panels.
#include "console/widgets/link_edit.h"
#include "console/widgets/link_label.h"
#include "console/widgets/untMain.h"
#include "console_test_support.h"
#include "console_window.h"
#include "os/program_info.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// The text a control shows, in the sense of its described start text.
QString shownText(const QObject* control) {
    // displayText() is read rather than text(): with an input mask, text() drops the blanks that
    // stand for missing digits, while displayText() keeps them.
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->displayText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(control))
        return memo->toPlainText();
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    // A separator has no text of its own, so "-" stands for it; the row for N1 expects exactly
    // that.
    if (auto* action = qobject_cast<const QAction*>(control))
        return action->isSeparator() ? QStringLiteral("-") : action->text();
    if (auto* tray = qobject_cast<const QSystemTrayIcon*>(control))
        return tray->toolTip();
    // Plain panels, frames, the status bar and the menu end here. The null string compares equal
    // to the "" in their rows.
    return QString();
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and around every row of control(),
// so each row looks at a newly built window and no test sees what another changed.
class TestMainWindowControls : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void control_data();
    void control();
    void textsFitTheirControls();
    void frame();
    void trayMenu();
    void statusPanels();
    void logAndTimeField();

private:
    // Declared before the window so that it is also destroyed after it, should the members ever be
    // torn down without cleanup().
    std::unique_ptr<ConsoleTestSystem> system_;
    std::unique_ptr<ConsoleWindow> frmMain_;
    // Points into frmMain_ and owns nothing; it is valid only between init() and cleanup().
    TfrmMain* window_ = nullptr;
};

// The test system must exist before the window, which is built on its program folder. If the
// QVERIFY fails, init() returns early and Qt Test skips the test function, so window_ is not used.
void TestMainWindowControls::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
    frmMain_ = std::make_unique<ConsoleWindow>(system_->programFolder());
    window_ = &frmMain_->window;
}

// The reverse of init(): the window goes first, while the system it was built on still exists.
void TestMainWindowControls::cleanup() {
    frmMain_.reset();
    system_.reset();
}

// Each row is named after the control's object name, and control() uses that name for the search.
// The columns hold the parent's object name, the exact class name, the text as shownText() gives
// it, and the widget's own hidden state.
void TestMainWindowControls::control_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hidden");

    const auto row = [](const char* name, const char* parent, const char* kind, const QString& text,
                        bool hidden = false) {
        QTest::newRow(name) << QString::fromUtf8(parent) << QString::fromUtf8(kind) << text
                            << hidden;
    };
    row("Memo1", "frmMain", "QPlainTextEdit", "");
    row("CheckBox1", "frmMain", "QCheckBox", "每天自动备份");
    row("Label8", "frmMain", "LinkLabel", "选项");
    // Only the panel itself is expected hidden. Its children below keep false, because isHidden()
    // reports a widget's own state and not that an ancestor is out of sight.
    row("BackSetPanel", "frmMain", "QWidget", "", true);
    row("Label9", "BackSetPanel", "LinkLabel", "马上备份");
    row("Label12", "BackSetPanel", "LinkLabel", "修复数据库");
    row("Label10", "BackSetPanel", "QLabel", "备份时间");
    // Starts as "00:00:00"; the startup fills in the default time, as quillan.ini has none.
    row("dxMaskEdit1", "BackSetPanel", "QLineEdit", "12:30:00");
    row("Button3", "frmMain", "QPushButton", "刷");
    row("Button4", "frmMain", "QPushButton", "恢复备份");
    row("Button1", "frmMain", "QPushButton", "高级选项");
    row("Button2", "frmMain", "QPushButton", "取消开机自动运行");
    row("Label4", "frmMain", "LinkLabel", "服务器：   ");
    row("Scurver", "frmMain", "LinkEdit", "s3.2.5");
    row("Label5", "frmMain", "QLabel", "下载客户端：");
    // Ten blanks, not an empty text: control() compares without trimming, so the number of blanks
    // counts.
    row("Cnewver", "frmMain", "LinkEdit", QString(10, u' '));
    row("Label13", "frmMain", "QLabel", "数据库：未连接");
    row("Shape1", "frmMain", "QFrame", "");
    row("Label2", "frmMain", "QLabel", "公共信息：");
    row("webnews", "frmMain", "QLabel", "");
    row("Label7", "frmMain", "QLabel", os::programFileName());
    row("wwwlink", "frmMain", "LinkEdit", "http://www.example.invalid");
    row("StatusBar1", "frmMain", "QStatusBar", "");
    row("StatusBar1.Panels[0]", "StatusBar1", "QLabel", "状态：");
    row("StatusBar1.Panels[1]", "StatusBar1", "QLabel", "连接：0");
    // Without quillan.ini the start finds no database and shows the setup panel.
    row("Panel1", "frmMain", "QWidget", "", false);
    row("BitBtn1", "Panel1", "QPushButton", "第一步  注册服务器");
    row("BitBtn2", "Panel1", "QPushButton", "第二步 注册数据库");
    row("TrayNotifyIcon1", "frmMain", "QSystemTrayIcon", "系统应用服务器");
    // A menu is a window of its own and stays hidden until it pops up, hence true here although
    // nothing hides it.
    row("PopupMenu1", "frmMain", "QMenu", "", true);
    // action->text() returns the "&" of the shortcut letter as well, so the rows must spell it
    // out.
    row("C1", "PopupMenu1", "QAction", "退出(&X)");
    row("N1", "PopupMenu1", "QAction", "-");
    row("P1", "PopupMenu1", "QAction", "显示(&S)");
    row("N2", "PopupMenu1", "QAction", "属性(&P)");
}

void TestMainWindowControls::control() {
    QFETCH(QString, parent);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, hidden);

    const QString name = QString::fromUtf8(QTest::currentDataTag());
    // The search goes through all levels, so controls inside panels are found too. Comparing the
    // count with 1 catches a missing control and a name used twice, and leaves the test before
    // first() could be called on an empty list.
    const QList<QObject*> found = window_->findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    QObject* control = found.first();
    // className() names the most derived class with its own meta-object, so a LinkLabel does not
    // pass for a QLabel, which a qobject_cast would allow.
    QCOMPARE(QString::fromUtf8(control->metaObject()->className()), kind);
    QCOMPARE(control->parent()->objectName(), parent);
    QCOMPARE(shownText(control), text);
    // Actions and the tray icon are not widgets; for them the row's hidden value is not checked.
    if (auto* widget = qobject_cast<QWidget*>(control))
        QCOMPARE(widget->isHidden(), hidden);
}

void TestMainWindowControls::textsFitTheirControls() {
    // Showing the window carries out pending layouts, so the sizes measured below are the laid-out
    // ones.
    window_->show();
    for (QWidget* control : window_->findChildren<QWidget*>()) {
        const QString text = shownText(control);
        // Blank texts, such as the ten blanks of Cnewver, have nothing to cut off, and the log can
        // scroll. Inner widgets without a text, such as scroll bars, are skipped here too.
        if (text.trimmed().isEmpty() || qobject_cast<QPlainTextEdit*>(control))
            continue;
        int needed = control->fontMetrics().horizontalAdvance(text);
        // The allowance depends on the kind: a text 60 pixels wide needs 68 in a push button and
        // 66 in a line edit. A check box takes its size hint instead of the sum, since the hint
        // already includes the box and the gap beside it.
        if (qobject_cast<QPushButton*>(control))
            needed += 8; // the button's frame and margins
        else if (qobject_cast<QLineEdit*>(control))
            needed += 6;
        else if (qobject_cast<QCheckBox*>(control))
            needed = control->sizeHint().width();
        QVERIFY2(needed <= control->width(), qPrintable(control->objectName()));
        // Inside its parent, and for the window's own controls inside the client area.
        QVERIFY2(control->parentWidget()->rect().contains(control->geometry()),
                 qPrintable(control->objectName()));
    }
}

void TestMainWindowControls::frame() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("澄屿vevuvevod www.example.invalid"));
    QCOMPARE(window_->size(), QSize(408, 332));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window_->minimumSize(), QSize(408, 332));
    QCOMPARE(window_->maximumSize(), QSize(408, 332));
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(window_->palette().color(QPalette::Window), QColor(Qt::white));
    // The palette only names the colour; this property makes Qt fill the widget with it.
    QVERIFY(window_->autoFillBackground());
}

void TestMainWindowControls::trayMenu() {
    auto* tray = window_->findChild<QSystemTrayIcon*>(QStringLiteral("TrayNotifyIcon1"));
    QVERIFY(!tray->icon().isNull());
    // Compares pointers: the icon must open this very menu, not another one with the same entries.
    QCOMPARE(tray->contextMenu(), window_->findChild<QMenu*>(QStringLiteral("PopupMenu1")));
    // actions() lists the entries in the order the menu shows them. control() finds each by name
    // and would not notice a changed order.
    QStringList order;
    for (const QAction* action : tray->contextMenu()->actions())
        order << action->objectName();
    QCOMPARE(order, QStringList({"C1", "N1", "P1", "N2"}));
}

void TestMainWindowControls::statusPanels() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    auto* bar = window_->findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    auto* status = bar->findChild<QLabel*>(QStringLiteral("StatusBar1.Panels[0]"));
    auto* connections = bar->findChild<QLabel*>(QStringLiteral("StatusBar1.Panels[1]"));
    QCOMPARE(status->width(), 150);
    QVERIFY(connections->fontMetrics().horizontalAdvance(QStringLiteral("连接：999999")) <=
            connections->contentsRect().width());
    QVERIFY(status->x() + status->width() <= connections->x());
    QCOMPARE(bar->geometry().bottom(), window_->rect().bottom());
    // The panels start where the controls above them do, and each draws its border.
    QCOMPARE(bar->mapTo(window_, status->pos()).x(),
             window_->findChild<QWidget*>(QStringLiteral("Memo1"))->x());
    for (const QLabel* panel : {status, connections}) {
        QCOMPARE(panel->frameShape(), QFrame::Panel);
        // The text stands clear of the frame, whole inside the panel.
        QVERIFY2(panel->fontMetrics().height() <= panel->contentsRect().height(),
                 qPrintable(QString::number(panel->fontMetrics().height())));
        QVERIFY(panel->indent() > 0);
        QCOMPARE(panel->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void TestMainWindowControls::logAndTimeField() {
    auto* memo = window_->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* time = window_->findChild<QLineEdit*>(QStringLiteral("dxMaskEdit1"));
    // Blanks stand for missing digits, so an emptied field reads "  :  :  ".
    time->clear();
    QCOMPARE(time->displayText(), QStringLiteral("  :  :  "));
    // The table of control() holds only the box's text, so its checked state at the start is
    // tested here.
    QVERIFY(window_->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
    auto* www = window_->findChild<LinkEdit*>(QStringLiteral("wwwlink"));
    QVERIFY(www->alignment().testFlag(Qt::AlignRight));
    QVERIFY(www->isReadOnly());
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestMainWindowControls)
#include "tst_untMain_controls.moc"
