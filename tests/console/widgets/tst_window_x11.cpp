// The built program under a real X server (Xvfb): the console window's title and client size as the
// X server sees them, and, with a system tray (trayer), a close request that hides the window while
// the tray icon stays.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <xcb/xcb.h>

namespace {

const QString kCaption = QStringLiteral("澄屿vevuvevod www.example.com");

// A child process that is killed and reaped when the guard ends.
class ChildProcess : public QProcess {
public:
    ~ChildProcess() override {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished();
        }
    }
};

// A temporary system root and program folder holding a copy of the built program.
struct Installation {
    QTemporaryDir root;
    QTemporaryDir programDir;
    QString program() const { return programDir.filePath(QStringLiteral("vevuvevod")); }

    bool prepare() const {
        QDir(root.path()).mkpath(QStringLiteral("etc/vevuvevod"));
        QDir(root.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile install(root.filePath(QStringLiteral("etc/vevuvevod/install.ini")));
        return install.open(QIODevice::WriteOnly) &&
               install.write("[Install]\nVendorBaseUrl=http://www.example.com\n") > 0 &&
               QFile::copy(QStringLiteral(VEVUVEVOD_EXE), program());
    }
};

// The id of the top-level window whose name is caption in `xwininfo -root -tree`, or empty.
QString windowId(const QString& tree, const QString& caption) {
    for (const QString& line : tree.split(u'\n')) {
        if (line.contains(u'"' + caption + u'"'))
            return line.trimmed().section(u' ', 0, 0);
    }
    return QString();
}

// Asks the window to close as a window manager's close box does (WM_DELETE_WINDOW).
bool requestClose(const QString& display, const QString& window) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.toLocal8Bit().constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    const auto atom = [&](const char* name) {
        const auto cookie = xcb_intern_atom(connection.get(), 0, uint16_t(strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection.get(), cookie, nullptr), &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.toUInt(nullptr, 0);
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so that the server has taken the request before the connection closes: a request
    // still unread at the close may be dropped.
    const auto sent =
        xcb_send_event_checked(connection.get(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&event));
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(
        xcb_request_check(connection.get(), sent), &free);
    return !error;
}

} // namespace

class TestWindowX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void windowHasCaptionAndClientSize();
    void closeHidesWindowAndKeepsTrayIcon();

private:
    void startProgram();
    QString xwininfo(const QStringList& arguments) const;
    void waitForWindow(QString& id);

    QString display_;
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<ChildProcess> xserver_;
    std::unique_ptr<ChildProcess> tray_;
    std::unique_ptr<ChildProcess> program_;
};

void TestWindowX11::init() {
    installation_ = std::make_unique<Installation>();
    QVERIFY(installation_->prepare());
}

void TestWindowX11::cleanup() {
    // Ended before the next case starts its own.
    program_.reset();
    tray_.reset();
    installation_.reset();
}

void TestWindowX11::initTestCase() {
    // One X server for all cases.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(), "Xvfb is missing");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty(),
             "xwininfo is missing");
    xserver_ = std::make_unique<ChildProcess>();
    // Xvfb picks a free display itself and writes its number to standard output. Without
    // -noreset it starts afresh whenever its last client leaves, and refuses or stalls the
    // clients that come meanwhile.
    xserver_->setStandardErrorFile(QProcess::nullDevice());
    xserver_->start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-noreset", "-screen", "0",
                                             "1024x768x24", "-nolisten", "tcp"});
    QVERIFY(xserver_->waitForStarted());
    QByteArray number;
    while (!number.contains('\n') && xserver_->waitForReadyRead(20000))
        number += xserver_->readAllStandardOutput();
    QVERIFY2(number.contains('\n'), "Xvfb reported no display");
    display_ = u':' + QString::fromLatin1(number.trimmed());
    // Clients connect only once the server answers.
    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-root"}).contains("Window id:"), 30000);
}

void TestWindowX11::cleanupTestCase() {
    xserver_.reset();
}

void TestWindowX11::startProgram() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("VEVUVEVOD_ROOT"), installation_->root.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), installation_->root.filePath("run"));
    program_ = std::make_unique<ChildProcess>();
    program_->setProcessEnvironment(environment);
    program_->setProcessChannelMode(QProcess::ForwardedChannels);
    program_->start(installation_->program(), {});
    QVERIFY(program_->waitForStarted());
}

QString TestWindowX11::xwininfo(const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xwininfo"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TestWindowX11::waitForWindow(QString& id) {
    QTRY_VERIFY_WITH_TIMEOUT(!(id = windowId(xwininfo({"-root", "-tree"}), kCaption)).isEmpty(),
                             30000);
}

void TestWindowX11::windowHasCaptionAndClientSize() {
    startProgram();
    if (QTest::currentTestFailed())
        return;
    QString id;
    waitForWindow(id);
    QVERIFY(!id.isEmpty());

    QString info;
    QTRY_VERIFY_WITH_TIMEOUT((info = xwininfo({"-id", id})).contains("Map State: IsViewable"),
                             30000);
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Width: 408\\n"))), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Height: 332\\n"))), qPrintable(info));
    QVERIFY(program_->state() == QProcess::Running);
}

void TestWindowX11::closeHidesWindowAndKeepsTrayIcon() {
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        QSKIP("trayer is missing: no system tray to hide the window into");
    tray_ = std::make_unique<ChildProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    tray_->setProcessEnvironment(environment);
    tray_->setProcessChannelMode(QProcess::ForwardedChannels);
    tray_->start(QStringLiteral("trayer"), {"--edge", "bottom", "--height", "24"});
    QVERIFY(tray_->waitForStarted());
    // The tray is up before the program starts, as on a desktop.
    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-root", "-tree"}).contains("\"panel\""), 30000);
    startProgram();
    if (QTest::currentTestFailed())
        return;
    QString id;
    waitForWindow(id);
    QVERIFY(!id.isEmpty());
    const QString trayIcon = QStringLiteral("\"vevuvevod\": (\"vevuvevod\" \"vevuvevod\")");
    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-root", "-tree"}).contains(trayIcon), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-id", id}).contains("Map State: IsViewable"), 30000);

    QVERIFY(requestClose(display_, id));

    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-id", id}).contains("Map State: IsUnMapped"), 30000);
    QVERIFY(xwininfo({"-root", "-tree"}).contains(trayIcon));
    QVERIFY(program_->state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestWindowX11)
#include "tst_window_x11.moc"
