// The control socket of the real headless server against other local users and floods: a control
// folder that another user made (or anyone may write) is made afresh, vevuvevodctl sends nothing
// to a socket that another user answers, a request line without end is refused, followers of
// the log are bounded and dropped with a last line when they fall behind, and the log stays
// bounded under a client's long texts.
#include "control_command.h"
#include "file_helpers.h"
#include "installation.h"
#include "os/log_text.h"
#include "peak_memory.h"
#include "serving_installation.h"

#include <QLocalSocket>
#include <QTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNobody = QStringLiteral("65534");
// Followers of the log that the server takes at once.
constexpr int kMaxFollowers = 32;

QString controlFolder() {
    return QFileInfo(os::SystemRoot::controlSocketFile()).path();
}

// Opens every folder above path for other users to pass through.
[[nodiscard]] bool openTheWayTo(const QString& path) {
    for (QString folder = QFileInfo(path).path(); folder != u"/"; folder = QFileInfo(folder).path())
        if (!QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther))
            return false;
    return true;
}

// A connection to the control socket with request sent; null, the test failed, when it cannot.
std::unique_ptr<QLocalSocket> sendRequest(const QByteArray& request) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(os::SystemRoot::controlSocketFile());
    if (!socket->waitForConnected(10000)) {
        test_support::fail(u"Cannot connect: "_qs + socket->errorString());
        return nullptr;
    }
    socket->write(request);
    socket->flush();
    return socket;
}

// Everything the server sends on socket until it closes the connection.
QByteArray readToTheEnd(QLocalSocket& socket) {
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

} // namespace

class TestControlHardening : public QObject {
    Q_OBJECT
private slots:
    void foreignControlFolderIsMadeAfresh_data();
    void foreignControlFolderIsMadeAfresh();
    void controlCommandSendsNothingToAnImpostor();
    void requestLineWithoutEndIsRefused();
    void followersAreBoundedAndDroppedWhenBehind();
};

void TestControlHardening::foreignControlFolderIsMadeAfresh_data() {
    QTest::addColumn<bool>("anotherUsers");
    QTest::addColumn<int>("mode");
    QTest::newRow("another user's folder") << true << 0700;
    QTest::newRow("own folder that anyone may write") << false << 0777;
}

void TestControlHardening::foreignControlFolderIsMadeAfresh() {
    QFETCH(bool, anotherUsers);
    QFETCH(int, mode);
    if (anotherUsers && geteuid() != 0)
        QSKIP("Giving a folder to another user needs root");
    Installation installation;
    const QString folder = controlFolder();
    QVERIFY(QDir().mkpath(folder));
    const QString planted = folder + u"/planted"_qs;
    QVERIFY(test_support::writeFile(planted, "an impostor's"));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
    if (anotherUsers)
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);

    QVERIFY(startServing(installation));

    struct stat info {};
    QVERIFY(::lstat(QFile::encodeName(folder).constData(), &info) == 0);
    QCOMPARE(info.st_uid, geteuid());
    QCOMPARE(info.st_mode & 077, 0u);
    QVERIFY(!QFile::exists(planted));
    QCOMPARE(control({"status"}).exitCode, 0);
}

void TestControlHardening::controlCommandSendsNothingToAnImpostor() {
    if (geteuid() != 0)
        QSKIP("Running as another user needs root");
    Installation installation;
    QVERIFY(installation.prepare({}));
    // Another user made the control folder first and listens in the server's place.
    const QString socket = os::SystemRoot::controlSocketFile();
    QVERIFY(QDir().mkpath(controlFolder()));
    QVERIFY(::chown(QFile::encodeName(controlFolder()).constData(), 65534, 65534) == 0);
    QVERIFY(openTheWayTo(socket));
    QProcess impostor;
    impostor.start(QStringLiteral("setpriv"),
                   {u"--reuid="_qs + kNobody, u"--regid="_qs + kNobody,
                    QStringLiteral("--clear-groups"), QStringLiteral(IMPOSTOR_PROGRAM), socket});
    QVERIFY(impostor.waitForReadyRead(30000));
    QCOMPARE(impostor.readLine(), QByteArray("listening\n"));

    const Outcome outcome = control({"restore", QStringLiteral("/secret/backup.dbk")});

    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains(QStringLiteral("not by the server's user")),
             qPrintable(outcome.err));
    QVERIFY(impostor.waitForFinished(30000));
    QCOMPARE(impostor.readAll(), QByteArray());
}

void TestControlHardening::requestLineWithoutEndIsRefused() {
    Installation installation;
    QVERIFY(startServing(installation));
    const auto socket = sendRequest(QByteArray(1024 * 1024, 'x'));
    QVERIFY(socket);

    const QByteArray answer = readToTheEnd(*socket);

    QVERIFY2(answer.startsWith("failed request longer than"), answer.left(200).constData());
    QCOMPARE(control({"status"}).exitCode, 0);
}

void TestControlHardening::followersAreBoundedAndDroppedWhenBehind() {
    Installation installation;
    QProcess* server = startServing(installation);
    QVERIFY(server);
    // Followers that never read, as many as the server takes; each has the lines kept so far.
    std::vector<std::unique_ptr<QLocalSocket>> followers;
    for (int i = 0; i < kMaxFollowers; ++i) {
        followers.push_back(sendRequest("log-follow\n"));
        QVERIFY(followers.back());
        QVERIFY(followers.back()->waitForReadyRead(30000));
    }
    const auto oneMore = sendRequest("log-follow\n");
    QVERIFY(oneMore);
    QVERIFY2(readToTheEnd(*oneMore).startsWith("failed "), "a follower too many was taken");

    // A client that logs in again and again with long texts.
    const auto client = installation.connectClient();
    QVERIFY(client);
    const QString computer(4 * 1024 * 1024, u'C');
    for (int i = 0; i < 40; ++i)
        client->callText(QStringLiteral("GetClientLoginLog"), {computer, u"10.0.0.5"_qs, u"a"_qs});
    for (int i = 0; i < 6000; ++i)
        client->callText(QStringLiteral("GetClientLoginLog"),
                         {QString(200, u'c'), u"10.0.0.5"_qs, QString::number(i)});
    qInfo("peak memory of the server: %s",
          test_support::peakMemory(server->processId()).constData());

    // Each follower fell behind and was dropped; its last line says why.
    for (const auto& follower : followers) {
        const QList<QByteArray> lines = readToTheEnd(*follower).split('\n');
        QVERIFY(lines.size() >= 2);
        const QString last = QString::fromUtf8(lines.at(lines.size() - 2));
        QVERIFY2(last.startsWith(u"failed 读取太慢"_qs), qPrintable(last));
    }
    // The log kept holds the newest lines, each cut to its length.
    const Outcome log = control({"log"});
    QCOMPARE(log.exitCode, 0);
    QVERIFY(log.out.size() <= 1024 * 1024 + 2 * 10000);
    const QStringList lines = log.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(lines.size() <= 10000);
    QVERIFY2(lines.last().endsWith(u"  10.0.0.5  5999"_qs), qPrintable(lines.last()));
    for (const QString& line : lines)
        QVERIFY(line.size() <= 64 + os::kMaxLogTextLength + os::kLogCutMark.size());
}

QTEST_GUILESS_MAIN(TestControlHardening)
#include "tst_control_hardening.moc"
