// The engine service's state word read from a service registry under a temporary system root, and
// the engine-start commands carried out by that registry.
#include "dbadmin/engine_service.h"
#include "file_helpers.h"
#include "os/service_manager.h"
#include "os/system_root.h"
#include "os/unique_fd.h"
#include "test_system_root.h"

#include <QDir>
#include <QTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Names an instance of the local machine. The tests below expect this string to lead to the
// engine's service record, and the PostgreSQL strings to lead past it.
const QString kEmbeddedEngine = QStringLiteral(
    "Provider=SQLOLEDB.1;Data Source=127.0.0.1\\QUILLANPERSON;User ID=sa;Password=x");

// A port of 127.0.0.1 that is bound but never listened on while the object lives: connections to
// it are refused, and no other program can take it meanwhile. 0 when no port could be bound.
class SilentPort {
public:
    SilentPort()
        : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    quint16 port() const { return port_; }

private:
    os::posix::UniqueFd socket_;
    quint16 port_ = 0;
};

// A PostgreSQL connection string for a port of 127.0.0.1 where nothing listens.
QString silentServer() {
    static const SilentPort silent;
    return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1,%1;User ID=hr;Password=x;"
                          "Initial Catalog=Orsel_Person")
        .arg(silent.port());
}

// What the registry holds before the question: a folder of records, or something else.
enum class Registry { Missing, NotAFolder, Empty, Record };

} // namespace

class TestEngineService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stateWord_data();
    void stateWord();
    void startCommandsStartTheEngineInOrder();
    void separateServerState_data();
    void separateServerState();
    void startCommandsLeaveASeparateServerAlone();

private:
    // Returns its success instead of checking it, because a QVERIFY in a helper would leave only
    // the helper and let the test go on. Callers wrap the call in QVERIFY.
    [[nodiscard]] static bool writeRecord(const QByteArray& stateLine);

    std::unique_ptr<test_support::TestSystemRoot> root_;
};

// Every test and every row starts with an empty system root.
void TestEngineService::init() {
    root_ = std::make_unique<test_support::TestSystemRoot>();
    QVERIFY(root_->isValid());
}

void TestEngineService::cleanup() {
    root_.reset();
}

// stateLine goes into the record unchanged: "State=4" gives a proper entry, "State=up" one that is
// not a number, and an empty value leaves a blank line, so the record has no state at all.
bool TestEngineService::writeRecord(const QByteArray& stateLine) {
    return test_support::writeFile(
        os::ServiceManager().recordPath(kEngineServiceName),
        "[Service]\nName=MSSQL$QUILLANPERSON\nDisplayName=Engine\nStartMode=demand\n" + stateLine +
            "\nGeneration=0\n");
}

// The rows separate four kinds of failure: a registry that cannot be opened, a service that is not
// there, a record without a usable state, and a number without a word of its own. stateLine
// matters only in rows with Registry::Record.
void TestEngineService::stateWord_data() {
    QTest::addColumn<Registry>("registry");
    QTest::addColumn<QByteArray>("stateLine");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("word");

    const QString upper = kEngineServiceName;
    QTest::newRow("registry cannot be opened")
        << Registry::NotAFolder << QByteArray() << upper << "error";
    QTest::newRow("no registry yet") << Registry::Missing << QByteArray() << upper << "not_service";
    QTest::newRow("never installed") << Registry::Empty << QByteArray() << upper << "not_service";
    // The record exists and says 4, so "not_service" can only come from the name that was asked
    // for.
    QTest::newRow("bad name") << Registry::Record << QByteArray("State=4") << "../x"
                              << "not_service";
    QTest::newRow("state unreadable")
        << Registry::Record << QByteArray("State=up") << upper << "not_status";
    QTest::newRow("state missing") << Registry::Record << QByteArray() << upper << "not_status";
    // The numbers 1 to 7 each have a word. 0 and 8 lie just outside that range and give
    // "Unknown_Status", unlike an unreadable state, which gives "not_status".
    QTest::newRow("0") << Registry::Record << QByteArray("State=0") << upper << "Unknown_Status";
    QTest::newRow("1") << Registry::Record << QByteArray("State=1") << upper << "stop";
    QTest::newRow("2") << Registry::Record << QByteArray("State=2") << upper << "starting";
    QTest::newRow("3") << Registry::Record << QByteArray("State=3") << upper << "stopping";
    QTest::newRow("4") << Registry::Record << QByteArray("State=4") << upper << "running";
    QTest::newRow("5") << Registry::Record << QByteArray("State=5") << upper << "waiting";
    QTest::newRow("6") << Registry::Record << QByteArray("State=6") << upper << "pausewaiting";
    QTest::newRow("7") << Registry::Record << QByteArray("State=7") << upper << "paused";
    QTest::newRow("8") << Registry::Record << QByteArray("State=8") << upper << "Unknown_Status";
    // Asks for the record under another spelling: service names are matched without regard to
    // case.
    QTest::newRow("lower-case name")
        << Registry::Record << QByteArray("State=4") << "MSSQL$quillanperson"
        << "running";
}

void TestEngineService::stateWord() {
    QFETCH(Registry, registry);
    QFETCH(QByteArray, stateLine);
    QFETCH(QString, asked);
    QFETCH(QString, word);
    const QString dir = os::SystemRoot::serviceRegistryDir();
    switch (registry) {
    case Registry::Missing:
        break;
    case Registry::NotAFolder:
        QVERIFY(test_support::writeFile(dir, "not a folder"));
        break;
    case Registry::Empty:
        QVERIFY(QDir().mkpath(dir));
        break;
    case Registry::Record:
        QVERIFY(writeRecord(stateLine));
        break;
    }

    QCOMPARE(QueryServiceState(asked), word);
    // The embedded engine's state is its service's, and shows as the same word.
    if (asked == kEngineServiceName)
        QCOMPARE(engineStateWord(queryEngineState(kEmbeddedEngine)), word);
}

void TestEngineService::startCommandsStartTheEngineInOrder() {
    os::ServiceManager services;
    // Both services start out as Manual, so that the Auto found at the end must come from the
    // commands.
    services.create(kEngineServiceName, QStringLiteral("Engine"), os::StartMode::Manual);
    services.create(QStringLiteral("SQLAgent$QUILLANPERSON"), QStringLiteral("Agent"),
                    os::StartMode::Manual);

    RunEngineStartCommands(kEmbeddedEngine);
    // The commands run detached from the caller; without this wait the records could be read
    // before they are changed.
    os::ServiceManager::waitForDetachedCommands();

    // The order matters: both start modes are set before anything is started, and the engine comes
    // before the agent each time.
    QCOMPARE(engineStartCommands(),
             QStringList({"sc config MSSQL$quillanperson start= auto",
                          "sc config SQLAgent$quillanperson start= auto",
                          "sc start MSSQL$quillanperson", "sc start SQLAgent$quillanperson"}));
    // The agent was created as SQLAgent$QUILLANPERSON and is looked up in lower case, as the
    // commands write it, so the loop also depends on names matching in either case.
    for (const QString& name : {kEngineServiceName, QStringLiteral("SQLAgent$quillanperson")}) {
        const auto record = services.record(name);
        QVERIFY(record);
        QCOMPARE(record->startMode, os::StartMode::Auto);
        QCOMPARE(record->state, os::ServiceState::Running);
    }
}

// The state word of the engine that a connection string names: the embedded engine's service, or
// what a separate server answers.
void TestEngineService::separateServerState_data() {
    // The word "stop" here means that no server answered, while an empty Data Source leaves
    // nothing to ask and gives "not_status".
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("word");
    QTest::newRow("embedded: its service") << kEmbeddedEngine << "running";
    QTest::newRow("nothing answers") << silentServer() << "stop";
    QTest::newRow("no server named") << "Provider=PostgreSQL;Data Source=;User ID=hr;Password=x"
                                     << "not_status";
}

void TestEngineService::separateServerState() {
    QFETCH(QString, connectionString);
    QFETCH(QString, word);
    QVERIFY(writeRecord("State=4"));

    QCOMPARE(engineStateWord(queryEngineState(connectionString)), word);
}

// A separate server is started by its own machine: the engine-start commands are not run for it.
void TestEngineService::startCommandsLeaveASeparateServerAlone() {
    os::ServiceManager services;
    services.create(kEngineServiceName, QStringLiteral("Engine"), os::StartMode::Manual);

    RunEngineStartCommands(silentServer());
    // Waited for here too: a command started by mistake would otherwise change the record only
    // after the checks had passed.
    os::ServiceManager::waitForDetachedCommands();

    const auto record = services.record(kEngineServiceName);
    QVERIFY(record);
    // Both values are those the service had after create(). A "sc config" would have changed the
    // first, a "sc start" the second.
    QCOMPARE(record->startMode, os::StartMode::Manual);
    QCOMPARE(record->state, os::ServiceState::Stopped);
}

// No widgets are involved, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestEngineService)
#include "tst_engine_service.moc"
