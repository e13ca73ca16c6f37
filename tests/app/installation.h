// Shared by the tests of the built program: an installation in a temporary system root and
// program folder, the program started from it as a real process without a display, and what it
// wrote on standard error. Test thread.
#pragma once

#include "halvex_client.h"
#include "os/install_settings.h"
#include "os/system_root.h"
#include "program_processes.h"
#include "serving_state.h"
#include "test_system_root.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

// Every process started from the folder under one of these names is ended with the installation.
inline const QStringList kProgramNames = {"vevuvevod", "Halvex_server", "vevuvevod1",
                                          "server",    "Server",        "sconn"};

class Installation {
public:
    // The installation's root is the system root of this test process while it lives (the newest
    // installation's, when there are several).
    Installation() = default;
    ~Installation() {
        for (const auto& process : started_) {
            process->kill();
            process->waitForFinished();
        }
        for (const QString& name : kProgramNames)
            endProcessesOf(file(name));
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Writes install.ini (the vendor, the sa password, a free socket port) and quillan.ini unless
    // ini is empty. False when a file cannot be written.
    [[nodiscard]] bool prepare(const QByteArray& ini,
                               const QByteArray& vendorBaseUrl = "http://www.example.invalid") {
        if (!root_.isValid() || !folder_.isValid() ||
            !QDir().mkpath(os::InstallSettings().driveFolder(u'd')) ||
            !root_.writeInstallSettings("VendorBaseUrl=" + vendorBaseUrl + "\n"))
            return false;
        QTcpServer portProbe;
        portProbe.listen(QHostAddress::LocalHost);
        port_ = portProbe.serverPort();
        if (!addInstallSettings(os::SystemRoot::installSettingsFile(), port_))
            return false;
        QFile config(file(QStringLiteral("quillan.ini")));
        return ini.isEmpty() || (config.open(QIODevice::WriteOnly) && config.write(ini) > 0);
    }
    // The port of the installation's socket server.
    quint16 port() const { return port_; }

    // Puts a copy of the built program into the folder under name, with extra bytes at its end.
    [[nodiscard]] bool addProgram(const QString& name, const QByteArray& extra = {}) const {
        QFile built(QStringLiteral(VEVUVEVOD_EXE));
        QFile copy(file(name));
        return built.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly) &&
               copy.write(built.readAll() + extra) > 0 &&
               copy.setPermissions(copy.permissions() | QFile::ExeOwner);
    }

#ifdef SHIP_DIR
    // Puts what ships beside the program (the build's ship folder) into the folder. False, the
    // test failed, when a file cannot be copied.
    [[nodiscard]] bool addShippedFiles() const {
        for (const char* shipped : {"quillanpersonmsde.rar", "Orsel_Person.dbk"}) {
            const QString name = QString::fromLatin1(shipped);
            if (!QFile::copy(QStringLiteral(SHIP_DIR "/") + name, file(name)))
                return test_support::fail(u"Cannot lay out "_qs + name);
        }
        return true;
    }
#endif

    // Starts the program file name from the folder, without waiting for it: on the X display
    // when one is named, else without a display. Its standard error goes to the file log(name).
    // The process is ended with the installation.
    QProcess* start(const QString& name, const QStringList& arguments = {},
                    const QString& display = {}) {
        QProcess* process = started_.emplace_back(std::make_unique<QProcess>()).get();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!display.isEmpty()) {
            environment.insert(QStringLiteral("DISPLAY"), display);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        }
        environment.insert(QStringLiteral("VEVUVEVOD_ROOT"), root_.path());
        process->setProcessEnvironment(environment);
        process->setStandardErrorFile(log(name), QIODevice::Append);
        process->start(file(name), arguments);
        return process;
    }
    // Copies the built socket server into the folder and starts it alone (on the X display when
    // one is named), waiting until it listens. False, the test failed, when it does not.
    [[nodiscard]] bool startSocketServer(const QString& builtProgram, const QString& display = {}) {
        if (!QFile::copy(builtProgram, file(QStringLiteral("sconn")))) {
            QTest::qFail("Cannot copy the socket server", __FILE__, __LINE__);
            return false;
        }
        start(QStringLiteral("sconn"), {}, display);
        return waitUntilLogged(QStringLiteral("sconn"), QStringLiteral("listening on"), 20000,
                               QStringLiteral("sconn does not listen"));
    }

    // Moves the socket server to another free port in install.ini: connectClient uses it from now
    // on. False, the test failed, when the file cannot be written.
    [[nodiscard]] bool moveSocketPort() {
        QTcpServer portProbe;
        portProbe.listen(QHostAddress::LocalHost);
        QFile settings(os::SystemRoot::installSettingsFile());
        if (!settings.open(QIODevice::ReadOnly))
            return test_support::fail(QStringLiteral("Cannot read install.ini"));
        QByteArray text = settings.readAll();
        settings.close();
        text.replace("SocketPort=" + QByteArray::number(port_),
                     "SocketPort=" + QByteArray::number(portProbe.serverPort()));
        port_ = portProbe.serverPort();
        return (settings.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                settings.write(text) == text.size()) ||
               test_support::fail(QStringLiteral("Cannot write install.ini"));
    }

    // A client of the installation's socket server, its instance open; null, the test failed with
    // the reason, when it cannot connect.
    std::unique_ptr<halvex::HalvexClient> connectClient() const {
        auto client = std::make_unique<halvex::HalvexClient>();
        try {
            client->connectTo(QStringLiteral("127.0.0.1"), port_);
        } catch (const os::Error& error) {
            QTest::qFail(qPrintable(u"No instance: "_qs + error.message()), __FILE__, __LINE__);
            return nullptr;
        }
        return client;
    }

    QString log(const QString& name) const {
        return root_.path(name + u".log"_qs);
    }
    // What the program started as name wrote on standard error.
    QString logText(const QString& name) const {
        QFile file(log(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Whether the program started as name has written a line that matches pattern.
    bool logged(const QString& name, const QString& pattern) const {
        return logText(name).contains(QRegularExpression(pattern));
    }
    // Waits until the program started as name has written a line that matches pattern. False,
    // the test failed with failure and the program's log, when it has not within timeoutMs.
    [[nodiscard]] bool waitUntilLogged(const QString& name, const QString& pattern, int timeoutMs,
                                       const QString& failure) const {
        const QDeadlineTimer deadline(timeoutMs);
        while (!logged(name, pattern)) {
            if (deadline.hasExpired())
                return test_support::fail(failure + u": "_qs + logText(name));
            QTest::qWait(20);
        }
        return true;
    }

    QString file(const QString& name) const {
        return folder_.filePath(name);
    }
    // The program folder, ending in "/".
    QString folder() const {
        return folder_.path() + u'/';
    }
    // The run-time folder of a desktop session, only its user's.
    QString runtimeFolder() const {
        const QString folder = root_.path(QStringLiteral("run"));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }
    QByteArray bytes(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool toolsWritten() const {
        return QFileInfo(file(QStringLiteral("sconn"))).isExecutable() &&
               QFileInfo(file(QStringLiteral("rar"))).isExecutable();
    }

private:
    test_support::TestSystemRoot root_;
    QTemporaryDir folder_;
    quint16 port_ = 0;
    std::vector<std::unique_ptr<QProcess>> started_;
};
