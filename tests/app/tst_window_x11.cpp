// The built program under a real X server (Xvfb): the console window's title and client size as the
// X server sees them; with a system tray (trayer), a close request that hides the window while
// the tray icon stays; servers that sconn starts for clients end with their last client although
// their window hides when asked to close; and an error box during the start keeps no client
// waiting.
#include "installation.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <xcb/xcb.h>

namespace {

const QString kCaption = QStringLiteral("澄屿vevuvevod www.example.invalid");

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
    void startedServersEndWithTheirLastClient();
    void startErrorBoxLeavesNoClientWaiting();

private:
    // Starts the program on the X display; false, the test failed, when it does not start.
    [[nodiscard]] bool startProgram();
    QString xwininfo(const QStringList& arguments) const;
    // The id of the console window once the X server lists it; empty, the test failed, when it
    // does not appear.
    QString waitForWindow() const;

    QString display_;
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<ChildProcess> xserver_;
    std::unique_ptr<ChildProcess> tray_;
    QProcess* program_ = nullptr;
};

void TestWindowX11::init() {
    installation_ = std::make_unique<Installation>();
    QVERIFY(installation_->prepare({}));
    QVERIFY(installation_->addProgram(QStringLiteral("vevuvevod")));
}

void TestWindowX11::cleanup() {
    // Ended before the next case starts its own.
    installation_.reset();
    program_ = nullptr;
    tray_.reset();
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

bool TestWindowX11::startProgram() {
    program_ = installation_->start(QStringLiteral("vevuvevod"), {}, display_);
    return program_->waitForStarted() ||
           test_support::fail(u"The program does not start: "_qs + program_->errorString());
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

QString TestWindowX11::waitForWindow() const {
    const QDeadlineTimer deadline(30000);
    QString id;
    while ((id = windowId(xwininfo({"-root", "-tree"}), kCaption)).isEmpty()) {
        if (deadline.hasExpired()) {
            test_support::fail(QStringLiteral("No window \"%1\" appeared").arg(kCaption));
            break;
        }
        QTest::qWait(50);
    }
    return id;
}

void TestWindowX11::windowHasCaptionAndClientSize() {
    QVERIFY(startProgram());
    const QString id = waitForWindow();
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
    QVERIFY(startProgram());
    const QString id = waitForWindow();
    QVERIFY(!id.isEmpty());
    const QString trayIcon = QStringLiteral("\"vevuvevod\": (\"vevuvevod\" \"vevuvevod\")");
    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-root", "-tree"}).contains(trayIcon), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-id", id}).contains("Map State: IsViewable"), 30000);

    QVERIFY(requestClose(display_, id));

    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-id", id}).contains("Map State: IsUnMapped"), 30000);
    QVERIFY(xwininfo({"-root", "-tree"}).contains(trayIcon));
    QVERIFY(program_->state() == QProcess::Running);
}

void TestWindowX11::startedServersEndWithTheirLastClient() {
    QVERIFY(installation_->prepare("[Link]\ninitstat=init is ok\n"));
    QVERIFY(makeServingState());
    const QString program = installation_->file(QStringLiteral("vevuvevod"));
    QVERIFY(installation_->start(QStringLiteral("vevuvevod"), {"-regserver"}, display_)
                ->waitForFinished());
    QVERIFY(installation_->startSocketServer(QStringLiteral(SCONN_PROGRAM), display_));

    // Each server that sconn starts shows its console, whose window only hides when asked to
    // close: the end after the last client must not depend on it.
    for (int session = 0; session < 5; ++session) {
        const auto client = installation_->connectClient();
        QVERIFY(client);
        QCOMPARE(client->callText(QStringLiteral("GetServerStat"), {QString()}),
                 QStringLiteral("islogin"));
    }
    QVERIFY(processesOf(program).size() <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(program).isEmpty(), 30000);
}

void TestWindowX11::startErrorBoxLeavesNoClientWaiting() {
    // A protected password that no longer decrypts: the start's probe fails with an error box
    // that waits for the user.
    QVERIFY(installation_->prepare(
        "[Link]\ninitstat=init is ok\nConnStr=Provider=SQLOLEDB.1;User ID=sa;"
        "Password=enc:v1:AAAA;Initial Catalog=Orsel_Person;Data "
        "Source=127.0.0.1\\QUILLANPERSON\n"));
    QVERIFY(makeServingState());
    QVERIFY(installation_->startSocketServer(QStringLiteral(SCONN_PROGRAM), display_));
    QVERIFY(startProgram());
    QTRY_VERIFY_WITH_TIMEOUT(
        installation_->logged(QStringLiteral("vevuvevod"), QStringLiteral("protected value")),
        30000);
    QTRY_VERIFY_WITH_TIMEOUT(xwininfo({"-root", "-tree"}).contains("\"vevuvevod\""), 30000);

    // While the box is open, a client still gets its instance.
    const auto client = installation_->connectClient();
    QVERIFY(client);
    QCOMPARE(client->callText(QStringLiteral("GetServerStat"), {QString()}),
             QStringLiteral("islogin"));
}

QTEST_GUILESS_MAIN(TestWindowX11)
#include "tst_window_x11.moc"
