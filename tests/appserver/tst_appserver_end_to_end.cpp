// The application server end to end with the real processes on loopback: sconn on a free port
// starts the server program with -embedding on demand and hands it the clients, which reach a
// real database through THalvexServer; halvex-cli is run as users run it.
#include "appserver_fixture.h"
#include "child_processes.h"
#include "engine/engine_error.h"
#include "engine/query.h"
#include "file_helpers.h"
#include "os/system_root.h"
#include "raw_connection.h"
#include "sconn_process.h"
#include "test_support.h"
#include "wire_bytes.h"

#include <QSet>
#include <QTest>
#include <signal.h>

using namespace remote_test;
using namespace test_support;

class TestAppServerEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void threeClientsOneLeavesCountsThree();
    void limitBillPresetOrClientText();
    void genSerAnswers_data();
    void genSerAnswers();
    void genSerByDispid2EqualsGenSer();
    void clientsDrawDistinctValues_data();
    void clientsDrawDistinctValues();
    void answeredCommitsSurviveTheServersKill();
    void dosqlMissingTableIsAnAnswer();
    void unregisteredClassRefused();
    void hostileFrames_data();
    void hostileFrames();
    void cliListsFetchesUpdatesAndCalls();
    void embeddedServerEndsWithLastClient();
    void twoServersOnOneDatabaseDrawDistinctValues();
    void failedRestoreLeavesTheDatabaseServing_data();
    void failedRestoreLeavesTheDatabaseServing();

private:
    std::unique_ptr<halvex::HalvexClient> open() const;
    QString program(const QString& file) const { return programDir_.filePath(file); }
    // The process ids written to the "pids" file, one per line in the order of the file. Servers
    // that have ended stay listed, so callers that want the running ones filter with
    // processAlive().
    QList<qint64> serverPids() const;
    [[nodiscard]] bool noServerLeft() const;
    [[nodiscard]] QString runCli(const QStringList& arguments, int expectedExit = 0) const;
    [[nodiscard]] bool startSecondSconn(const QTemporaryDir& root, SconnProcess& sconn) const;

    // Members are destroyed in reverse order: the keeper first, then sconn, the program folder and
    // the engine last.
    std::unique_ptr<EngineFixture> engine_;
    QTemporaryDir programDir_;
    SconnProcess sconn_;
    // Keeps the server started with -embedding running from one test to the next.
    std::unique_ptr<halvex::HalvexClient> keeper_;
};

void TestAppServerEndToEnd::initTestCase() {
    engine_ = std::make_unique<EngineFixture>();
    QVERIFY(engine_->isValid());
    QVERIFY(programDir_.isValid());
    QVERIFY(writeFile(os::SystemRoot::installSettingsFile(),
                      "[Install]\nSocketReadTimeout=2\nSocketStartTimeout=20\n"
                      "SocketMaxPerAddress=1024\n"));
    EngineFixture::execute(QStringLiteral("master"),
                           QStringLiteral("CREATE DATABASE Orsel_Person"));
    AppServerFixture::execute(
        QStringLiteral("CREATE TABLE t_bill (BillNo TEXT, Memo TEXT, Amount INTEGER);"
                       "INSERT INTO t_bill VALUES ('B1', 'first', 10), ('B2', 'second', 20), "
                       "('B3', 'third', 30);"
                       "CREATE TABLE t_param (ParamName TEXT, ParamValue INTEGER);"
                       "INSERT INTO t_param VALUES ('Bill', 41), ('O''Brien', 7), ('Draw', 0);"));
    Config(programDir_.path(), os::InstallSettings(), os::DataProtection())
        .write(Config::kConnStr, AppServerFixture::databaseConnStr());
    qputenv("HALVEX_PROGRAM_FOLDER", QFile::encodeName(programDir_.path()));
    QCOMPARE(QProcess::execute(QStringLiteral(SERVER_PROGRAM), {QStringLiteral("-regserver")}), 0);
    QVERIFY(sconn_.start(QStringLiteral(SCONN_PROGRAM), program(QStringLiteral("sconn.log"))));
}

void TestAppServerEndToEnd::cleanupTestCase() {
    // Dropping the last client gives the server the chance to end by itself. What still runs after
    // sconn has stopped is killed, and the engine goes last because the servers work on its
    // database.
    keeper_.reset();
    sconn_.stop();
    for (const qint64 pid : serverPids()) {
        if (processAlive(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    engine_.reset();
}

std::unique_ptr<halvex::HalvexClient> TestAppServerEndToEnd::open() const {
    auto client = std::make_unique<halvex::HalvexClient>();
    client->connectTo(QStringLiteral("127.0.0.1"), sconn_.port());
    return client;
}

QList<qint64> TestAppServerEndToEnd::serverPids() const {
    QList<qint64> pids;
    // A closing line break leaves an empty last piece: "812\n815\n" splits into "812", "815" and
    // "", and only the first two are process ids.
    for (const QString& line : fileText(program(QStringLiteral("pids"))).split(u'\n'))
        if (!line.isEmpty())
            pids << line.toLongLong();
    return pids;
}

// Every server started so far has ended, or ends within 20 s.
bool TestAppServerEndToEnd::noServerLeft() const {
    // The waits run one after another, each with its own 20 s, so several stubborn servers can
    // take longer in total.
    for (const qint64 pid : serverPids()) {
        if (!QTest::qWaitFor([pid] { return !processAlive(pid); }, 20000))
            return fail(QStringLiteral("The server %1 did not end").arg(pid));
    }
    return true;
}

QString TestAppServerEndToEnd::runCli(const QStringList& arguments, int expectedExit) const {
    QProcess cli;
    cli.start(QStringLiteral(CLI_PROGRAM),
              QStringList{QStringLiteral("--port"), QString::number(sconn_.port())} + arguments);
    // A wrong exit code is logged with the arguments and the error output, and the caller gets
    // "<failed>" in place of the output. Callers that care only about the exit code compare with
    // that marker, since empty output can be a proper result.
    if (!cli.waitForFinished(30000) || cli.exitCode() != expectedExit)
        qWarning() << "halvex-cli" << arguments << cli.exitCode() << cli.readAllStandardError();
    return cli.exitCode() == expectedExit ? QString::fromUtf8(cli.readAllStandardOutput())
                                          : QStringLiteral("<failed>");
}

void TestAppServerEndToEnd::threeClientsOneLeavesCountsThree() {
    // The console's count belongs to one server process. Left over from an earlier server, it
    // would go on from a higher number than the three clients here.
    QVERIFY(noServerLeft());
    keeper_ = open();
    auto second = open();
    auto third = open();
    second.reset();
    QCOMPARE(third->callText(QStringLiteral("GetServerStat"), {QString()}), u"islogin"_qs);
    const QStringList lines = fileText(program(QStringLiteral("console.log"))).split(u'\n');
    QStringList labels;
    for (const QString& line : lines)
        if (line.startsWith(u"label "))
            labels << line;
    // The count is of connections made, not of clients present: second has left, and the last
    // label still says 3. keeper_ stays connected after this test, so the following ones find the
    // server running.
    QCOMPARE(labels.last(), QStringLiteral("label 数据库：已连接！ count 3"));
}

void TestAppServerEndToEnd::limitBillPresetOrClientText() {
    auto client = open();
    // Without text the provider runs its preset query and returns the three bills. The text given
    // next replaces that query, and Amount = 20 matches only 'second'.
    QCOMPARE(client->fetch(QStringLiteral("dspLimitBill")).rows.size(), 3);
    const remote::DataPacket own =
        client->fetch(QStringLiteral("dspLimitBill"),
                      QStringLiteral("select Memo from t_bill where Amount = 20"));
    QCOMPARE(own.rows, QList<QVariantList>{{QStringLiteral("second")}});
}

void TestAppServerEndToEnd::genSerAnswers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");
    // The answer is the stored value plus one: 41 gives 42, and 7 gives 8 for the quoted name. The
    // raise stays in the shared table, so a second draw of Bill would answer 43. An unknown name
    // answers -1 and not an error.
    QTest::newRow("41 becomes 42") << "Bill"
                                   << "42";
    QTest::newRow("unknown") << "Nobody"
                             << "-1";
    QTest::newRow("quote") << "O'Brien"
                           << "8";
}

void TestAppServerEndToEnd::genSerAnswers() {
    QFETCH(QString, name);
    QFETCH(QString, answer);
    // The temporary client lives until the end of the full expression, so its connection stays
    // open during the call.
    QCOMPARE(open()->callText(QStringLiteral("GenSER"), {name}), answer);
}

void TestAppServerEndToEnd::genSerByDispid2EqualsGenSer() {
    auto client = open();
    const qint64 byName =
        client->callText(QStringLiteral("GenSER"), {QStringLiteral("Draw")}).toLongLong();
    // Dispid 2 must reach the same method and the same counter. Draw is still 0 when the whole run
    // gets here, so the name answers 1 and the dispid 2.
    const qint64 byDispid = client->call(2, {QStringLiteral("Draw")}).result.toLongLong();
    QCOMPARE(byDispid, byName + 1);
}

void TestAppServerEndToEnd::clientsDrawDistinctValues_data() {
    QTest::addColumn<int>("clients");
    QTest::addColumn<int>("draws"); // by each client
    QTest::newRow("8 clients") << 8 << 1000;
    QTest::newRow("256 clients") << 256 << 30;
}

// However the draws of the clients share their batches, each value is drawn once.
void TestAppServerEndToEnd::clientsDrawDistinctValues() {
    QFETCH(int, clients);
    QFETCH(int, draws);
    // Each client's session is a connection of the PostgreSQL server, which takes 100 at most.
    if (EngineFixture::onPostgres() && clients > 64)
        QSKIP("more clients than the PostgreSQL server's connections");
    std::vector<std::future<QStringList>> drawn;
    for (int i = 0; i < clients; ++i) {
        drawn.push_back(std::async(std::launch::async, [this, draws] {
            auto client = open();
            QStringList values;
            for (int n = 0; n < draws; ++n)
                values << client->callText(QStringLiteral("GenSER"), {QStringLiteral("Draw")});
            return values;
        }));
    }
    QSet<QString> distinct;
    for (auto& d : drawn)
        for (const QString& v : d.get())
            distinct.insert(v);
    QCOMPARE(distinct.size(), clients * draws);
    QVERIFY(!distinct.contains(QStringLiteral("-1")));
}

// A draw and an apply are answered once they are on disk: however the commits of 64 clients share
// their batches and flushes, the highest value drawn and every client's last applied amount are in
// the database when the server is killed right after the last answer.
void TestAppServerEndToEnd::answeredCommitsSurviveTheServersKill() {
    constexpr int kClients = 64;
    constexpr int kRounds = 40;
    QStringList rows;
    for (int id = 1; id <= kClients; ++id)
        rows << u"(%1, 0)"_qs.arg(id);
    AppServerFixture::execute(u"CREATE TABLE t_kill (id INTEGER PRIMARY KEY, amount INTEGER); "
                              u"INSERT INTO t_kill VALUES "_qs +
                              rows.join(u", "_qs));
    std::vector<std::future<qint64>> clients;
    for (int i = 1; i <= kClients; ++i) {
        clients.push_back(std::async(std::launch::async, [this, i] {
            auto client = open();
            const remote::DataPacket read = client->fetch(
                QStringLiteral("dspTemp"), u"select * from t_kill where id = %1"_qs.arg(i));
            QVariantList row = read.rows.value(0);
            qint64 highest = 0;
            for (int n = 1; n <= kRounds; ++n) {
                highest = std::max(
                    highest, client->callText(QStringLiteral("GenSER"), {QStringLiteral("Draw")})
                                 .toLongLong());
                if (client
                        ->applyUpdates(QStringLiteral("dspTemp"),
                                       halvex::modifiedRecord(read.fields, row, {{1, n}}))
                        .errorCount != 0)
                    return qint64(-1);
                row[1] = n;
            }
            return highest;
        }));
    }
    qint64 highest = 0;
    for (auto& c : clients)
        highest = std::max(highest, c.get());
    QVERIFY(highest > 0);

    for (const qint64 pid : serverPids()) {
        if (processAlive(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    QVERIFY(noServerLeft());
    engine::Connection connection(AppServerFixture::databaseConnStr());
    engine::Query stored(connection);
    stored.setSql(QStringLiteral("SELECT ParamValue FROM t_param WHERE ParamName = 'Draw'"));
    stored.open();
    QVERIFY(!stored.eof());
    QCOMPARE(stored.value(0).toLongLong(), highest);
    stored.setSql(QStringLiteral("SELECT count(*) FROM t_kill WHERE amount = ?1"));
    stored.setParameters({kRounds});
    stored.open();
    QCOMPARE(stored.value(0).toInt(), kClients);
    // The tests that follow keep a server running again.
    keeper_ = open();
}

void TestAppServerEndToEnd::dosqlMissingTableIsAnAnswer() {
    // The SQL error comes back as the method's answer. A RemoteError would leave the test function
    // as an exception instead.
    const QString answer =
        open()->callText(QStringLiteral("DOSQL"), {QStringLiteral("select * from t_missing")});
    QVERIFY2(answer.contains(u"t_missing"), qPrintable(answer));
}

void TestAppServerEndToEnd::unregisteredClassRefused() {
    // The plain channel lets the test name the class to open.
    remote::ClientChannel client;
    client.connectTo(QStringLiteral("127.0.0.1"), sconn_.port());
    try {
        client.open(QStringLiteral("Nobody.Class"));
        // QFAIL records the failure and returns; it throws nothing, so the handler below does not
        // see it.
        QFAIL("sconn admitted a class that is not registered");
    } catch (const remote::RemoteError& e) {
        QCOMPARE(e.failure().code, remote::ErrorCode::ClassNotRegistered);
    }
}

void TestAppServerEndToEnd::hostileFrames_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("afterOpen"); // sent to an opened instance, or as the first frame
    const QByteArray open = openFrame(Halvex_Server_TLB::typeLibrary().coclass.progId);
    // Rows with false send their bytes as the first frame, which sconn has to deal with. Rows with
    // true send them after a successful open, when the connection has been handed to the server
    // program. The fromHex rows go out as they stand, without frame().
    QTest::newRow("oversized first") << QByteArray::fromHex("7fffffff") << false;
    QTest::newRow("garbage first") << frame("\xff\xff\xff") << false;
    QTest::newRow("truncated first") << QByteArray::fromHex("00000040a461") << false;
    QTest::newRow("oversized call") << QByteArray::fromHex("7fffffff") << true;
    QTest::newRow("malformed call") << frame("\xa1\x61") << true;
    QTest::newRow("slow call") << QByteArray::fromHex("00000040a4") << true;
}

void TestAppServerEndToEnd::hostileFrames() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, afterOpen);
    // Connected before the bad bytes are sent, to show afterwards that a session already open is
    // not disturbed.
    auto bystander = open();
    RawConnection raw(sconn_.port());
    if (afterOpen) {
        QVERIFY(raw.send(openFrame(Halvex_Server_TLB::typeLibrary().coclass.progId)));
        // The answer to the open must be read here, or the next() below would take it for the
        // reaction to the bad bytes.
        QVERIFY(raw.next().result);
    }
    QVERIFY(raw.send(bytes));
    const Outcome outcome = raw.next();
    // Either reaction is accepted; what fails is a connection that stays open without an answer.
    QVERIFY2(outcome.closed || outcome.error, "neither an error nor a closed connection");
    QCOMPARE(bystander->callText(QStringLiteral("GetServerStat"), {QString()}), u"islogin"_qs);
    // A new client is admitted and served as well. The 3 relies on no earlier test adding or
    // deleting a bill.
    QCOMPARE(open()->fetch(QStringLiteral("dspLimitBill")).rows.size(), 3);
}

void TestAppServerEndToEnd::embeddedServerEndsWithLastClient() {
    // The last client must go before waiting, since a server stays up while one is connected.
    // keeper_ is not set again: the two tests declared after this one also wait until no server is
    // left.
    keeper_.reset();
    QVERIFY(noServerLeft());
    auto client = open();
    QCOMPARE(client->callText(QStringLiteral("GetServerStat"), {QString()}), u"islogin"_qs);
    QVERIFY(fileText(program(QStringLiteral("sconn.log"))).contains(u"-embedding"));
    // With every earlier server ended, the last id in the file is that of the server started for
    // this client.
    const qint64 pid = serverPids().last();
    QVERIFY(processAlive(pid));
    client.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 20000);
}

void TestAppServerEndToEnd::cliListsFetchesUpdatesAndCalls() {
    const QStringList providers =
        runCli({QStringLiteral("providers")}).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(providers.size(), 54);
    QVERIFY(providers.contains(QStringLiteral("dspLimitBill")));
    const QString table = runCli({QStringLiteral("fetch"), QStringLiteral("dspLimitBill")});
    QVERIFY2(table.contains(EngineFixture::fieldName(QStringLiteral("BillNo"))) &&
                 table.contains(u"second") && table.contains(u"(3 rows)"),
             qPrintable(table));
    // Only the exit code is judged here. The fetch that follows shows that both fields of B3 were
    // written, Amount going from 30 to 33.
    QVERIFY(runCli({QStringLiteral("update"), QStringLiteral("dspLimitBill"),
                    QStringLiteral("select * from t_bill"), QStringLiteral("B3"),
                    QStringLiteral("Memo=from the cli"), QStringLiteral("Amount=33")}) !=
            QStringLiteral("<failed>"));
    const QString changed =
        runCli({QStringLiteral("fetch"), QStringLiteral("dspTemp"),
                QStringLiteral("select Memo, Amount from t_bill where BillNo = 'B3'")});
    QVERIFY2(changed.contains(u"from the cli") && changed.contains(u"33"), qPrintable(changed));
    QCOMPARE(runCli({QStringLiteral("call"), QStringLiteral("GetServerStat"), QString()}),
             QStringLiteral("islogin\n"));
    // Compared with each other and not with fixed numbers, because genSerAnswers() has already
    // raised Bill. In a whole run the name answers 43 and the "2", taken as a dispid, 44.
    const qint64 byName =
        runCli({QStringLiteral("call"), QStringLiteral("GenSER"), QStringLiteral("Bill")})
            .trimmed()
            .toLongLong();
    QCOMPARE(runCli({QStringLiteral("call"), QStringLiteral("2"), QStringLiteral("Bill")})
                 .trimmed()
                 .toLongLong(),
             byName + 1);
    // Here exit code 2 is the expected one, so runCli() returns "<failed>" for any other code,
    // including 0.
    QVERIFY(runCli({QStringLiteral("fetch"), QStringLiteral("dspNope"), QStringLiteral("select 1")},
                   2) != QStringLiteral("<failed>"));
}

// Another sconn, whose system root is root: its own class registration and factory socket, so
// that it starts a server of its own, with the same program folder, settings and machine key, and
// the same engine instance, service and drives (linked).
bool TestAppServerEndToEnd::startSecondSconn(const QTemporaryDir& root, SconnProcess& sconn) const {
    for (const QString& file :
         {os::SystemRoot::installSettingsFile(), os::SystemRoot::machineKeyFile()}) {
        // Cuts the first root off the path and puts the second in front: with roots /a and /b,
        // /a/x/file becomes /b/x/file.
        const QString copy = root.path() + file.mid(os::SystemRoot::root().size());
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(file, copy))
            return fail(u"Cannot copy "_qs + file + u" to "_qs + copy);
    }
    for (const QString& folder : {os::SystemRoot::engineDir(), os::SystemRoot::serviceRegistryDir(),
                                  os::SystemRoot::drivesDir()}) {
        const QString link = root.path() + folder.mid(os::SystemRoot::root().size());
        // Only the parent folder is made, because a link cannot be created where its own name
        // already exists. Linking instead of copying keeps both servers on the same files of the
        // engine.
        if (!QDir().mkpath(QFileInfo(link).path()) || !QFile::link(folder, link))
            return fail(u"Cannot link "_qs + link);
    }
    // Only the child processes get the second root; this process and the first sconn keep theirs.
    // The copy also carries HALVEX_PROGRAM_FOLDER, so the servers of both write their ids to one
    // "pids" file.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEVUVEVOD_ROOT"), root.path());
    QProcess registration;
    registration.setProcessEnvironment(environment);
    registration.start(QStringLiteral(SERVER_PROGRAM), {QStringLiteral("-regserver")});
    if (!registration.waitForFinished() || registration.exitCode() != 0)
        return fail(u"The second registration failed: "_qs +
                    QString::fromLocal8Bit(registration.readAllStandardError()));
    return sconn.start(QStringLiteral(SCONN_PROGRAM), program(QStringLiteral("sconn2.log")),
                       environment);
}

// Two server processes, each started by an sconn of its own, serve clients on one database at
// once: whichever server a client reaches, no value is drawn twice.
void TestAppServerEndToEnd::twoServersOnOneDatabaseDrawDistinctValues() {
    QTemporaryDir secondRoot;
    QVERIFY(secondRoot.isValid());
    // Declared after the folder, so the process object is destroyed before the folder it runs from
    // is removed.
    SconnProcess secondSconn;
    QVERIFY(startSecondSconn(secondRoot, secondSconn));
    const QList<quint16> ports{sconn_.port(), secondSconn.port()};
    // One client for each sconn makes both servers start before they are counted, and holds them
    // up while the drawing clients come and go.
    std::vector<std::unique_ptr<halvex::HalvexClient>> keepers;
    for (const quint16 port : ports) {
        keepers.push_back(std::make_unique<halvex::HalvexClient>());
        keepers.back()->connectTo(QStringLiteral("127.0.0.1"), port);
    }
    QList<qint64> servers;
    for (const qint64 pid : serverPids())
        if (processAlive(pid))
            servers << pid;
    // Two live processes prove that the second sconn started a server of its own. With one shared
    // server the draws below would not compete across processes.
    QCOMPARE(servers.size(), 2);

    std::vector<std::future<QStringList>> draws;
    for (int i = 0; i < 8; ++i) {
        // i % 2 alternates the ports, so each server gets four of the eight clients. The port is
        // captured by value because i changes while the threads start.
        draws.push_back(std::async(std::launch::async, [port = ports[i % 2]] {
            halvex::HalvexClient client;
            client.connectTo(QStringLiteral("127.0.0.1"), port);
            QStringList values;
            for (int n = 0; n < 250; ++n)
                values << client.callText(QStringLiteral("GenSER"), {QStringLiteral("Draw")});
            return values;
        }));
    }
    QSet<QString> distinct;
    for (auto& d : draws)
        for (const QString& v : d.get())
            distinct.insert(v);
    // 8 clients times 250 draws, across both servers.
    QCOMPARE(distinct.size(), 2000);
    QVERIFY(!distinct.contains(QStringLiteral("-1")));
    // The keepers are the last clients; while they are connected, the wait below could not
    // succeed.
    keepers.clear();
    QVERIFY(noServerLeft());
}

void TestAppServerEndToEnd::failedRestoreLeavesTheDatabaseServing_data() {
    QTest::addColumn<bool>("sessionOpen"); // a client of the server is connected
    QTest::addColumn<int>("error");
    QTest::newRow("a file that is not a backup")
        << false << static_cast<int>(engine::ErrorCode::BackupUnreadable);
    QTest::newRow("a session open") << true << static_cast<int>(engine::ErrorCode::DatabaseInUse);
}

// A restore that fails leaves the database as it was, served to the clients that follow, with
// the changes made after the backup.
void TestAppServerEndToEnd::failedRestoreLeavesTheDatabaseServing() {
    QFETCH(bool, sessionOpen);
    QFETCH(int, error);
    const QString backup = program(QStringLiteral("orsel.dbk"));
    EngineFixture::execute(QStringLiteral("master"),
                           u"BACKUP DATABASE Orsel_Person TO DISK = '"_qs + backup +
                               u"' WITH INIT"_qs);
    AppServerFixture::execute(
        QStringLiteral("UPDATE t_bill SET Memo = 'after the backup' WHERE BillNo = 'B1'"));
    QString file = backup;
    std::unique_ptr<halvex::HalvexClient> session;
    if (sessionOpen) {
        // The answered call proves that the server holds this session before the restore is tried,
        // which is what the expected DatabaseInUse rests on.
        session = open();
        QCOMPARE(session->callText(QStringLiteral("GetServerStat"), {QString()}), u"islogin"_qs);
    } else {
        // With a server still running, the restore could be refused for an open session, and the
        // row would not test the unreadable file.
        QVERIFY(noServerLeft());
        file = program(QStringLiteral("notes.txt"));
        QVERIFY(writeFile(file, "not a backup"));
    }

    try {
        EngineFixture::execute(QStringLiteral("master"),
                               u"RESTORE DATABASE Orsel_Person FROM DISK = '"_qs + file + u"'"_qs);
        QFAIL("the restore succeeded");
    } catch (const engine::EngineError& failure) {
        // The code is compared as an int because the data column is declared as one.
        QCOMPARE(static_cast<int>(failure.code()), error);
    }

    const QString sql = QStringLiteral("select Memo from t_bill where BillNo = 'B1'");
    // The session that stood in the way of the restore must itself go on working. The check below
    // does the same for a client that connects afterwards.
    if (session)
        QCOMPARE(session->fetch(QStringLiteral("dspTemp"), sql).rows,
                 QList<QVariantList>{{QStringLiteral("after the backup")}});
    QCOMPARE(open()->fetch(QStringLiteral("dspTemp"), sql).rows,
             QList<QVariantList>{{QStringLiteral("after the backup")}});
}

QTEST_GUILESS_MAIN(TestAppServerEndToEnd)
#include "tst_appserver_end_to_end.moc"
