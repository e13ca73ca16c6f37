#include "console/widgets/untMain.h"

#include "console/core/process_utils.h"
#include "console/widgets/connection_settings.h"
#include "console/widgets/dialogs.h"
#include "console/widgets/file_manager.h"
#include "console/widgets/fixed_window.h"
#include "console/widgets/link_edit.h"
#include "console/widgets/link_label.h"
#include "console/widgets/untAbout.h"
#include "os/install_settings.h"
#include "os/program_end.h"
#include "webservice/vendor_addresses.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QUrl>

namespace {

constexpr QSize kClientSize(408, 332);
constexpr int kMargin = 8;
constexpr int kInnerWidth = kClientSize.width() - 2 * kMargin;
constexpr int kStatusBarTop = 310;
constexpr int kStatusBarHeight = kClientSize.height() - kStatusBarTop;
// QStatusBar keeps 3 pixels above its panels for its own border.
constexpr int kStatusPanelHeight = kStatusBarHeight - 3;
constexpr int kShownLogLines = 10000;

// Returns the control in its own type, so that creating, naming and placing it fit into one
// assignment. Ownership stays with the parent given to the control's constructor.
template <class Control>
Control* place(Control* control, const QString& name, const QRect& geometry) {
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

// Only the host goes into the caption; scheme, port and path are dropped. QUrl finds no host in an
// address without a scheme, and the caption then ends after the blank.
QString windowCaption(const QString& vendorBaseUrl) {
    return QStringLiteral("澄屿vevuvevod ") + QUrl(vendorBaseUrl).host();
}

// A panel of the status bar, framed so that neighbouring panels show their border. A sunken
// frame draws its lower edge in the palette's light colour, which vanishes on the white window:
// both edges are grey.
QLabel* statusBarPanel(const QString& text, const QString& name, int width, QWidget* parent) {
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QPalette edges = panel->palette();
    edges.setColor(QPalette::Light, QColor(0xa0, 0xa0, 0xa0));
    edges.setColor(QPalette::Dark, QColor(0xa0, 0xa0, 0xa0));
    panel->setPalette(edges);
    panel->setFixedSize(width, kStatusPanelHeight);
    // The text clear of the frame: a blank's room on the left, centred between the edges.
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel->setIndent(panel->fontMetrics().horizontalAdvance(u' '));
    return panel;
}

} // namespace

TfrmMain::TfrmMain(ConsoleCore& console, QWidget* parent)
    : QWidget(parent)
    , console_(console) {
    setObjectName(QStringLiteral("frmMain"));
    // Read once for both the caption and the first text of wwwlink. showWebInfo may later replace
    // the link, but the caption stays as set here.
    const QString vendorBaseUrl = os::InstallSettings().vendorBaseUrl();
    setWindowTitle(windowCaption(vendorBaseUrl));
    setWindowIcon(QIcon(QStringLiteral(":/vevuvevod.png")));
    makeFixedWindow(this, kClientSize);
    // Has to be set before createStatusBar, which measures a text in the window's font to size a
    // panel.
    QFont formFont = font();
    formFont.setPixelSize(12);
    setFont(formFont);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    // The control pointers have no value until these calls set them, so the order counts: wwwlink
    // exists only after createInfoArea, and connectConsoleState needs Memo1 and Label13.
    createLogArea();
    createBackupOptions();
    createCommandButtons();
    createInfoArea();
    wwwlink->setText(vendorBaseUrl);
    createStatusBar();
    createSetupPanel();
    createTray();
    connectConsoleState();

    // Comes after all the controls are made, because the view methods the core can call from now
    // on use their pointers unchecked.
    console_.attach(*this);
    FormCreate();
}

void TfrmMain::createLogArea() {
    Memo1 = place(new QPlainTextEdit(this), QStringLiteral("Memo1"),
                  QRect(kMargin, 6, kInnerWidth, 118));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The newest lines only, as vevuvevodctl log keeps them: a server that runs for months, and
    // clients that log in without end, must not fill the memory.
    Memo1->setMaximumBlockCount(kShownLogLines);
}

void TfrmMain::createBackupOptions() {
    CheckBox1 = place(new QCheckBox(QStringLiteral("每天自动备份"), this),
                      QStringLiteral("CheckBox1"), QRect(kMargin, 128, 120, 20));
    CheckBox1->setChecked(true);
    Label8 = place(new LinkLabel(QStringLiteral("选项"), this), QStringLiteral("Label8"),
                   QRect(kClientSize.width() - kMargin - 28, 130, 28, 18));
    connect(Label8, &LinkLabel::clicked, this, &TfrmMain::Label8Click);

    BackSetPanel = place(new QWidget(this), QStringLiteral("BackSetPanel"),
                         QRect(kMargin, 150, kInnerWidth, 26));
    BackSetPanel->hide();
    Label9 = place(new LinkLabel(QStringLiteral("马上备份"), BackSetPanel),
                   QStringLiteral("Label9"), QRect(4, 4, 56, 18));
    Label12 = place(new LinkLabel(QStringLiteral("修复数据库"), BackSetPanel),
                    QStringLiteral("Label12"), QRect(72, 4, 68, 18));
    Label10 = place(new QLabel(QStringLiteral("备份时间"), BackSetPanel), QStringLiteral("Label10"),
                    QRect(238, 4, 54, 18));
    dxMaskEdit1 =
        place(new QLineEdit(BackSetPanel), QStringLiteral("dxMaskEdit1"), QRect(296, 2, 76, 22));
    dxMaskEdit1->setInputMask(QStringLiteral("99:99:99; "));
    dxMaskEdit1->setText(QStringLiteral("00:00:00"));
    dxMaskEdit1->installEventFilter(this);
    // The backup time and switch are the console's: what the user changes goes to it at once,
    // the time as the field shows it, with its mask's blanks.
    connect(dxMaskEdit1, &QLineEdit::textChanged, this,
            [this] { console_.editBackupTime(dxMaskEdit1->displayText()); });
    connect(CheckBox1, &QCheckBox::toggled, &console_, &ConsoleCore::setDailyBackup);
    connect(Label9, &LinkLabel::clicked, this, &TfrmMain::Label9Click);
    connect(Label12, &LinkLabel::clicked, this, &TfrmMain::Label12Click);
}

void TfrmMain::createCommandButtons() {
    // The four buttons stand 6 pixels apart: 8 + 32 = 40, next at 46; 46 + 90 = 136, next at 142;
    // then 238, whose width of 162 ends at the right margin, 400.
    constexpr int top = 180, height = 24;
    Button3 = place(new QPushButton(QStringLiteral("刷"), this), QStringLiteral("Button3"),
                    QRect(kMargin, top, 32, height));
    Button4 = place(new QPushButton(QStringLiteral("恢复备份"), this), QStringLiteral("Button4"),
                    QRect(46, top, 90, height));
    Button1 = place(new QPushButton(QStringLiteral("高级选项"), this), QStringLiteral("Button1"),
                    QRect(142, top, 90, height));
    Button2 = place(new QPushButton(QStringLiteral("取消开机自动运行"), this),
                    QStringLiteral("Button2"), QRect(238, top, 162, height));
    connect(Button3, &QPushButton::clicked, this, &TfrmMain::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmMain::Button4Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmMain::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmMain::Button2Click);
}

void TfrmMain::createInfoArea() {
    Label4 = place(new LinkLabel(QStringLiteral("服务器：   "), this), QStringLiteral("Label4"),
                   QRect(kMargin, 210, 64, 18));
    connect(Label4, &LinkLabel::clicked, this, &TfrmMain::Label4Click);
    Scurver = place(new LinkEdit(webservice::ownServerVersion(), this), QStringLiteral("Scurver"),
                    QRect(72, 210, 100, 18));
    connect(Scurver, &LinkEdit::clicked, this, &TfrmMain::ScurverClick);
    connect(Scurver, &LinkEdit::mouseLeft, this, &TfrmMain::ScurverMouseLeave);
    Label5 = place(new QLabel(QStringLiteral("下载客户端："), this), QStringLiteral("Label5"),
                   QRect(196, 210, 76, 18));
    // Ten blanks are not an empty string, so a click before any version is shown still saves a
    // text that CnewverMouseLeave puts back.
    Cnewver = place(new LinkEdit(QString(10, u' '), this), QStringLiteral("Cnewver"),
                    QRect(272, 210, 128, 18));
    connect(Cnewver, &LinkEdit::clicked, this, &TfrmMain::CnewverClick);
    connect(Cnewver, &LinkEdit::doubleClicked, this, &TfrmMain::CnewverDblClick);
    connect(Cnewver, &LinkEdit::mouseLeft, this, &TfrmMain::CnewverMouseLeave);
    // Starting text only; later ones arrive through databaseLabelChanged.
    Label13 = place(new QLabel(databaseLabelText(DatabaseLabel::NotConnected), this),
                    QStringLiteral("Label13"), QRect(kMargin, 232, kInnerWidth, 18));

    Shape1 = place(new QFrame(this), QStringLiteral("Shape1"), QRect(kMargin, 253, kInnerWidth, 1));
    Shape1->setFrameShape(QFrame::HLine);
    Shape1->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the widget's foreground colour, which this sets.
    Shape1->setStyleSheet(QStringLiteral("color: #a0a0a0"));

    Label2 = place(new QLabel(QStringLiteral("公共信息："), this), QStringLiteral("Label2"),
                   QRect(kMargin, 258, 64, 18));
    webnews = place(new QLabel(this), QStringLiteral("webnews"), QRect(72, 258, 328, 34));
    // The vendor's news as it came: never read as markup.
    webnews->setTextFormat(Qt::PlainText);
    webnews->setWordWrap(true);
    // Aligned to the top so that the beginning of the news stays in view when it needs more than
    // the 34 pixels of height.
    webnews->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label7 = place(new QLabel(QStringLiteral(".."), this), QStringLiteral("Label7"),
                   QRect(kMargin, 293, 150, 16));
    QFont small = Label7->font();
    small.setPixelSize(11);
    Label7->setFont(small);
    QPalette grey = Label7->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    Label7->setPalette(grey);
    wwwlink =
        place(new LinkEdit(QString(), this), QStringLiteral("wwwlink"), QRect(164, 292, 236, 18));
    wwwlink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TfrmMain::createStatusBar() {
    StatusBar1 = place(new QStatusBar(this), QStringLiteral("StatusBar1"),
                       QRect(0, kStatusBarTop, kClientSize.width(), kStatusBarHeight));
    StatusBar1->setSizeGripEnabled(false);
    // The bar's own layout leaves 2 pixels before the first panel; the panels start where the
    // controls above them do.
    StatusBar1->setContentsMargins(kMargin - 2, 0, 0, 0);
    statusPanel = statusBarPanel(QStringLiteral("状态："), QStringLiteral("StatusBar1.Panels[0]"),
                                 150, StatusBar1);
    // Room for a count of six digits.
    const int connectionsWidth =
        fontMetrics().horizontalAdvance(QStringLiteral("连接：000000")) + 2 * kMargin;
    connectionsPanel =
        statusBarPanel(QStringLiteral("连接：0"), QStringLiteral("StatusBar1.Panels[1]"),
                       connectionsWidth, StatusBar1);
    StatusBar1->addWidget(statusPanel);
    StatusBar1->addWidget(connectionsPanel);
}

void TfrmMain::createSetupPanel() {
    // Fills the client area above the status bar when the setup mode shows it.
    Panel1 = place(new QWidget(this), QStringLiteral("Panel1"),
                   QRect(0, 0, kClientSize.width(), kStatusBarTop));
    // Without a filled background the controls under the panel would show through it.
    Panel1->setAutoFillBackground(true);
    Panel1->hide();
    BitBtn1 = place(new QPushButton(QStringLiteral("第一步  注册服务器"), Panel1),
                    QStringLiteral("BitBtn1"), QRect(104, 96, 200, 40));
    BitBtn2 = place(new QPushButton(QStringLiteral("第二步 注册数据库"), Panel1),
                    QStringLiteral("BitBtn2"), QRect(104, 160, 200, 40));
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmMain::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmMain::BitBtn2Click);
}

void TfrmMain::createTray() {
    // The window owns the menu, since setContextMenu does not take ownership of it.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    C1 = PopupMenu1->addAction(QStringLiteral("退出(&X)"), this, &TfrmMain::C1Click);
    C1->setObjectName(QStringLiteral("C1"));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    P1 = PopupMenu1->addAction(QStringLiteral("显示(&S)"), this, &TfrmMain::P1Click);
    P1->setObjectName(QStringLiteral("P1"));
    N2 = PopupMenu1->addAction(QStringLiteral("属性(&P)"), this, &TfrmMain::N2Click);
    N2->setObjectName(QStringLiteral("N2"));

    // Takes the icon set in the constructor, so the window icon must be set first. A new tray icon
    // is invisible until setTrayIconVisible(true).
    TrayNotifyIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayNotifyIcon1->setObjectName(QStringLiteral("TrayNotifyIcon1"));
    TrayNotifyIcon1->setToolTip(QStringLiteral("系统应用服务器"));
    TrayNotifyIcon1->setContextMenu(PopupMenu1);
    connect(TrayNotifyIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The signal also reports single and middle clicks and the request for the context
                // menu; these are left alone here.
                if (reason == QSystemTrayIcon::DoubleClick)
                    TrayNotifyIcon1DblClick();
            });
}

// Passes on changes only and does not fetch what the state already holds, so it has to run before
// FormCreate sets the core to work.
void TfrmMain::connectConsoleState() {
    ConsoleState& state = console_.state();
    connect(&state, &ConsoleState::logLineAppended, Memo1, &QPlainTextEdit::appendPlainText);
    connect(&state, &ConsoleState::logCleared, Memo1, &QPlainTextEdit::clear);
    connect(&state, &ConsoleState::databaseLabelChanged, Label13, &QLabel::setText);
}

// This and the next two methods hand the window to the dialogs as their parent.
console::MessageButton TfrmMain::showMessage(const console::Message& message) {
    return dialogs::showMessage(this, message);
}

void TfrmMain::showNotice(const console::Message& message) {
    dialogs::showNotice(this, message);
}

QString TfrmMain::openFile(const QString& title, const QString& filter) {
    // Where the backups are; before the first backup made it, the program folder.
    const QString backups = console_.programFolder() + QStringLiteral("backdata");
    return dialogs::openFile(
        this, title, QFileInfo(backups).isDir() ? backups : console_.programFolder(), filter);
}

// Qt keeps override cursors on a stack. Two calls with true followed by one with false would leave
// a wait cursor behind, so only a real change pushes or pops one.
void TfrmMain::setBusy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmMain::endProgram() {
    os::requestProgramEnd();
}

void TfrmMain::setTrayIconVisible(bool visible) {
    TrayNotifyIcon1->setVisible(visible);
}

void TfrmMain::setProgramFileLabel(const QString& fileName) {
    Label7->setText(fileName);
}

void TfrmMain::setBackupTimeText(const QString& text) {
    dxMaskEdit1->setText(text);
}

void TfrmMain::setDailyBackupChecked(bool checked) {
    CheckBox1->setChecked(checked);
}

// Fits the panel to the present width and the status bar's top edge, so the bar stays visible, and
// raises it over the controls it covers. No method of this class hides it again.
void TfrmMain::showSetupPanel() {
    Panel1->setGeometry(0, 0, width(), StatusBar1->y());
    Panel1->raise();
    Panel1->show();
}

void TfrmMain::showStatus(const QString& statusText, const QString& connectionsText,
                          const QString& clientVersion) {
    statusPanel->setText(statusText);
    connectionsPanel->setText(connectionsText);
    Cnewver->setText(clientVersion);
}

void TfrmMain::showWebInfo(const QString& link, const QString& news) {
    wwwlink->setText(link);
    webnews->setText(news);
}

void TfrmMain::FormCreate() {
    console_.start();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    FormClose(event);
}

// Runs before the field handles the event itself. FocusOut also comes when the whole window loses
// activation, so the handler can run although the text has not changed. The base class returns
// false, which lets the event go on to the field.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dxMaskEdit1 && event->type() == QEvent::FocusOut)
        dxMaskEdit1Exit();
    return QWidget::eventFilter(watched, event);
}

// Ignoring the event refuses the close, so the window and its controls live on and the core can
// keep using them as its view.
void TfrmMain::FormClose(QCloseEvent* event) {
    event->ignore();
    // Without a tray the icon cannot bring a hidden window back, so the window only goes down.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void TfrmMain::C1Click() {
    // Leaves every running event loop, nested ones (modal boxes, HTTP waits) included.
    QCoreApplication::exit(0);
}

// Undoes both outcomes of FormClose: it clears the minimised bit while keeping the other state
// bits, and shows a hidden window. Raising and activating then bring it to the front if it was
// merely covered.
void TfrmMain::P1Click() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmMain::TrayNotifyIcon1DblClick() {
    P1Click();
}

// The tray menu's way to the same settings editor that Button1Click opens.
void TfrmMain::N2Click() {
    editConnectionSettings(this, console_);
}

void TfrmMain::Button1Click() {
    editConnectionSettings(this, console_);
}

void TfrmMain::Button2Click() {
    RemoveAutoRun();
}

void TfrmMain::Button3Click() {
    console_.refreshAndStartServing();
}

void TfrmMain::Button4Click() {
    console_.restoreBackup();
}

void TfrmMain::Label9Click() {
    console_.backUpQuietly();
}

void TfrmMain::Label12Click() {
    console_.repairDatabase();
}

void TfrmMain::BitBtn1Click() {
    console_.installEngine();
}

void TfrmMain::BitBtn2Click() {
    console_.initialiseDatabase();
}

void TfrmMain::dxMaskEdit1Exit() {
    console_.storeBackupTime();
}

// isHidden() tells whether the panel itself was hidden, whereas isVisible() would also be false
// whenever the window is not shown.
void TfrmMain::Label8Click() {
    BackSetPanel->setHidden(!BackSetPanel->isHidden());
}

// exec() runs a nested event loop and returns when the dialog closes, so the dialog can live on
// the stack.
void TfrmMain::Label4Click() {
    TfrmAbout about(this);
    about.exec();
}

// The address is built from the state's current web base on each click, so a changed base counts
// from the next click on.
void TfrmMain::ScurverClick() {
    // The field then opens the product page.
    SavedScurverText = Scurver->text();
    Scurver->setText(webservice::productPageUrl(console_.state().webBase()));
}

// Without the test, moving the mouse across the field before any click would blank it.
void TfrmMain::ScurverMouseLeave() {
    if (!SavedScurverText.isEmpty())
        Scurver->setText(SavedScurverText);
}

void TfrmMain::CnewverClick() {
    // The field then opens the client archive, which the browser downloads.
    SavedCnewverText = Cnewver->text();
    Cnewver->setText(webservice::clientArchiveUrl(console_.state().webBase()));
}

// The first press of the double click has already run CnewverClick. Folder and file name are
// joined without a separator, as in writeDownload, which stores the package there.
void TfrmMain::CnewverDblClick() {
    showInFileManager(console_.programFolder() + webservice::kClientPackageFile);
}

void TfrmMain::CnewverMouseLeave() {
    if (!SavedCnewverText.isEmpty())
        Cnewver->setText(SavedCnewverText);
}
