#include "local_postgres.h"

#include "os/error.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

namespace {

const QString kFolderPrefix = QStringLiteral("vevuvevod-postgres-");
const QString kSuperuser = QStringLiteral("postgres");
constexpr int kStartTimeoutMs = 60000;

// The account the server runs as: the current one, or nobody in place of root.
struct ServerAccount {
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

ServerAccount serverAccount() {
    if (::geteuid() != 0)
        return {};
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        throw os::Error(u"PostgreSQL refuses to run as root, and there is no user nobody"_qs);
    return {true, nobody->pw_uid, nobody->pw_gid};
}

void giveToServerAccount(const QString& path) {
    const ServerAccount account = serverAccount();
    if (account.switchUser &&
        ::chown(QFile::encodeName(path).constData(), account.uid, account.gid) != 0)
        throw os::Error(u"Cannot hand "_qs + path + u" to the user nobody"_qs);
}

// The process becomes the server's account and, should this program die, gets quit.
void runAsServerAccount(QProcess& process) {
    const ServerAccount account = serverAccount();
    process.setChildProcessModifier([account] {
        if (account.switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 ||
                                   ::setuid(account.uid) != 0))
            ::_exit(127);
        // After setuid, which clears the signal.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    });
}

bool alive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

qint64 pidInFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
}

// A server's folder is named after the program that owns it, from the moment it is made:
// vevuvevod-postgres-<pid>-XXXXXX.
QString folderTemplate() {
    return QDir::temp().filePath(kFolderPrefix + QString::number(::getpid()) + u"-XXXXXX"_qs);
}

qint64 ownerOf(const QString& folderName) {
    return folderName.mid(kFolderPrefix.size()).section(u'-', 0, 0).toLongLong();
}

// The folders of servers whose program was killed: their server quit with it (or is quit now),
// and the folder goes.
void removeLeftFolders() {
    QDir temp = QDir::temp();
    for (const QString& name : temp.entryList({kFolderPrefix + u'*'}, QDir::Dirs)) {
        if (alive(ownerOf(name)))
            continue;
        QDir left(temp.filePath(name));
        const qint64 server = pidInFile(left.filePath(QStringLiteral("data/postmaster.pid")));
        if (alive(server))
            ::kill(static_cast<pid_t>(server), SIGQUIT);
        left.removeRecursively();
    }
}

QString sqlLiteral(QString text) {
    return u'\'' + text.replace(u'\'', u"''"_qs) + u'\'';
}

// A value in libpq's connection string.
QString libpqValue(QString text) {
    return u'\'' + text.replace(u'\\', u"\\\\"_qs).replace(u'\'', u"\\'"_qs) + u'\'';
}

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace

QString LocalPostgres::installedBinaries() {
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(names.begin(), names.end(), numeric);
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        const QString bin = versions.filePath(*it + u"/bin"_qs);
        if (QFile::exists(bin + u"/initdb"_qs) && QFile::exists(bin + u"/postgres"_qs))
            return bin;
    }
    return {};
}

LocalPostgres::LocalPostgres(const Options& options)
    : options_(options)
    , binaries_(installedBinaries())
    , folder_(folderTemplate()) {
    if (binaries_.isEmpty())
        throw os::Error(u"PostgreSQL is not installed (no initdb and postgres below "
                        u"/usr/lib/postgresql): install the package postgresql"_qs);
    if (!folder_.isValid())
        throw os::Error(u"Cannot make a folder for PostgreSQL: "_qs + folder_.errorString());
    removeLeftFolders();
    giveToServerAccount(folder_.path());
    port_ = unusedPort();
    initialise();
    start();
    createLogin();
}

LocalPostgres::~LocalPostgres() {
    stop();
}

void LocalPostgres::initialise() const {
    QProcess initdb;
    runAsServerAccount(initdb);
    run(initdb, program(QStringLiteral("initdb")),
        {u"-D"_qs, dataFolder(), u"-U"_qs, kSuperuser, u"--auth-local=trust"_qs,
         u"--auth-host=scram-sha-256"_qs, u"-E"_qs, u"UTF8"_qs, u"--locale=C"_qs, u"--no-sync"_qs});
}

void LocalPostgres::start() {
    if (running())
        return;
    QStringList arguments{u"-D"_qs, dataFolder(),   u"-p"_qs, QString::number(port_),
                          u"-k"_qs, folder_.path(), u"-c"_qs, u"listen_addresses=127.0.0.1"_qs};
    if (!options_.flushCommits)
        arguments << u"-c"_qs << u"fsync=off"_qs << u"-c"_qs << u"synchronous_commit=off"_qs
                  << u"-c"_qs << u"full_page_writes=off"_qs;
    if (options_.maxConnections > 0)
        arguments << u"-c"_qs << u"max_connections=%1"_qs.arg(options_.maxConnections);
    server_ = std::make_unique<QProcess>();
    server_->setWorkingDirectory(folder_.path());
    server_->setStandardOutputFile(QProcess::nullDevice());
    server_->setStandardErrorFile(folder_.filePath(QStringLiteral("server.log")),
                                  QIODevice::Append);
    runAsServerAccount(*server_);
    server_->start(program(QStringLiteral("postgres")), arguments);
    if (!server_->waitForStarted())
        throw os::Error(u"PostgreSQL did not start: "_qs + server_->errorString());
    waitUntilReady();
}

void LocalPostgres::stop() {
    if (!server_)
        return;
    // SIGINT is PostgreSQL's fast shutdown: sessions are rolled back and ended.
    if (server_->state() == QProcess::Running)
        ::kill(static_cast<pid_t>(server_->processId()), SIGINT);
    if (!server_->waitForFinished(kStartTimeoutMs)) {
        server_->kill();
        server_->waitForFinished();
    }
    server_.reset();
}

// Ready once the server wrote "ready" as the status of its postmaster.pid, as pg_ctl waits.
void LocalPostgres::waitUntilReady() const {
    const QString pidFile = dataFolder() + u"/postmaster.pid"_qs;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!fileText(pidFile).split(u'\n').value(7).startsWith(u"ready")) {
        if (!running() || deadline.hasExpired())
            throw os::Error(u"PostgreSQL did not start: "_qs +
                            fileText(folder_.filePath(QStringLiteral("server.log"))));
        QThread::msleep(20);
    }
}

void LocalPostgres::createLogin() const {
    QProcess psql;
    run(psql, program(QStringLiteral("psql")),
        {u"-X"_qs, u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, u"-h"_qs, folder_.path(), u"-p"_qs,
         QString::number(port_), u"-U"_qs, kSuperuser, u"-d"_qs, u"postgres"_qs},
        (u"CREATE ROLE \""_qs + options_.login + u"\" LOGIN CREATEDB "_qs +
         (options_.createRoles ? u"CREATEROLE "_qs : QString()) + u"PASSWORD "_qs +
         sqlLiteral(options_.password))
            .toUtf8());
}

QByteArray LocalPostgres::connectionInfo(const QString& database) const {
    return QStringLiteral("host=127.0.0.1 port=%1 user=%2 password=%3 dbname=%4")
        .arg(port_)
        .arg(libpqValue(options_.login), libpqValue(options_.password), libpqValue(database))
        .toUtf8();
}

quint16 LocalPostgres::unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound)
        throw os::Error(u"No free port on 127.0.0.1 for PostgreSQL"_qs);
    return ntohs(address.sin_port);
}

QString LocalPostgres::engineConnectionString(const QString& database,
                                              const std::optional<QString>& password) const {
    return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1,%1;Initial Catalog=%2;"
                          "User ID=%3;Password=\"%4\"")
        .arg(QString::number(port_), database, options_.login,
             password.value_or(options_.password).replace(u'"', u"\"\""_qs));
}

QByteArray LocalPostgres::runClient(const QString& program, QStringList arguments,
                                    const QString& database) const {
    arguments << u"-h"_qs << u"127.0.0.1"_qs << u"-p"_qs << QString::number(port_) << u"-U"_qs
              << options_.login << database;
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), options_.password);
    client.setProcessEnvironment(environment);
    return run(client, this->program(program), arguments);
}

void LocalPostgres::execute(const QString& sql, const QString& database) const {
    runClient(QStringLiteral("psql"),
              {u"-X"_qs, u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, u"-c"_qs, sql}, database);
}

QString LocalPostgres::writeFile(const QString& name, const QByteArray& text) const {
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        throw os::Error(u"Cannot write "_qs + path);
    return path;
}

QByteArray LocalPostgres::run(QProcess& process, const QString& program,
                              const QStringList& arguments, const QByteArray& input) const {
    process.setWorkingDirectory(folder_.path());
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        const QByteArray error = process.readAllStandardError();
        throw os::Error(QFileInfo(program).fileName() + u" failed: "_qs +
                        (error.isEmpty() ? process.errorString() : QString::fromLocal8Bit(error)));
    }
    return process.readAllStandardOutput();
}

} // namespace test_support
