// The data module's creation handler and its seven remote methods through a real class factory
// and loopback TCP.
#include "appserver_fixture.h"
#include "os/log_text.h"

#include <QSet>
#include <QTest>

class TestAppServerMethods : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void creationCountsAndShowsConnected();
    void failedConnectStillServesClient();
    void emptyConnStrLeavesInstanceUnconnected();

    void genSer_data();
    void genSer();
    void genSerSharedNameRaisesEveryRow();
    void genSerOnNoWholeNumberFailsAndChangesNothing();
    void genSerByDispidIsGenSer();
    void genSerConcurrentClientsDrawDistinctValues();

    void dosql_data();
    void dosql();
    void fixedAnswers_data();
    void fixedAnswers();
    void clientNewVersionFromConsole();
    void loginLogLine();
    void loginLogLineStaysOneLine();
    void longLoginTextsAreCutWithAMark();

private:
    // Reads the table directly and not through a remote method, so that an answer can be checked
    // against what was stored.
    QString counter(const QString& name);
    std::unique_ptr<AppServerFixture> fx_;
};

void TestAppServerMethods::init() {
    fx_ = std::make_unique<AppServerFixture>();
    QVERIFY(fx_->isValid());
    // Shared stands in two rows on purpose, and Whole is written as 3.0 to show that a number with
    // a zero fraction still counts as whole.
    AppServerFixture::execute(
        QStringLiteral("CREATE TABLE t_param (ParamName TEXT, ParamValue INTEGER);"
                       "INSERT INTO t_param VALUES ('Bill', 41), ('O''Brien', 7), ('Shared', 5), "
                       "('Shared', 9), ('Other', 100), ('Whole', 3.0);"));
    // Counters that are no whole number: only the embedded engine's INTEGER column holds them.
    if (!EngineFixture::onPostgres())
        AppServerFixture::execute(
            QStringLiteral("INSERT INTO t_param VALUES ('Text', 'abc'), ('Half', 2.5);"));
}

void TestAppServerMethods::cleanup() {
    fx_.reset();
}

// The values of the counters of that name, lowest first, joined by ",".
QString TestAppServerMethods::counter(const QString& name) {
    engine::Connection connection(AppServerFixture::databaseConnStr());
    engine::Query query(connection);
    // The name is bound as a parameter, so a quote in it is plain text. Shared gives "5,9" before
    // a draw, and a name without a row gives an empty string.
    query.setSql(
        QStringLiteral("select ParamValue from t_param where ParamName = ?1 order by ParamValue"));
    query.setParameters({name});
    QStringList values;
    for (query.open(); !query.eof(); query.next())
        values << query.value(0).toString();
    return values.join(u',');
}

void TestAppServerMethods::creationCountsAndShowsConnected() {
    auto first = fx_->connect();
    auto second = fx_->connect();
    auto third = fx_->connect();
    QVERIFY(first && second && third);
    second.reset();
    // The server notices the closed connection some time after reset(), so the count of live
    // instances is waited for.
    QTRY_COMPARE(fx_->factory().liveInstances(), 2);
    // The console counts the connections made: it stays at 3 while two instances are alive.
    QCOMPARE(fx_->console().connectionCount(), QStringLiteral("3"));
    QCOMPARE(fx_->console().statusText(), QStringLiteral("正常，已连接."));
    const QString failed = QStringLiteral("数据库：连接失败！");
    const QString connected = QStringLiteral("数据库：已连接！");
    // Each creation first shows the failed label and replaces it once the connection stands, so
    // three clients leave three pairs.
    QCOMPARE(fx_->labels(), QStringList({failed, connected, failed, connected, failed, connected}));
}

void TestAppServerMethods::failedConnectStillServesClient() {
    // Must be written before connect(), because the creation handler reads the setting when the
    // client's instance is made.
    fx_->config().write(Config::kConnStr, EngineFixture::connectionString(
                                              QStringLiteral("Orsel_Person"), u"wrong"_qs));
    QStringList failures;
    // Connected before the client, so that the failure of its creation is not missed.
    QObject::connect(&fx_->factory(), &remote::ClassFactory::creationFailed, this,
                     [&](const QString& message) { failures << message; });
    auto client = fx_->connect();
    QVERIFY(client);
    QCOMPARE(client->callText(QStringLiteral("GetServerStat"), {QString()}),
             QStringLiteral("islogin"));
    // The message may arrive after the client has its answer, so the event loop is given time to
    // deliver it.
    QTRY_COMPARE(failures.size(), 1);
    QVERIFY(!failures[0].isEmpty());
    // A creation whose database connection fails is counted as well. Only the status text and the
    // second label are left out.
    QCOMPARE(fx_->console().connectionCount(), QStringLiteral("1"));
    QVERIFY(fx_->console().statusText().isEmpty());
    QCOMPARE(fx_->labels(), QStringList{QStringLiteral("数据库：连接失败！")});
    // Later requests open the connection on demand and fail while the login is refused.
    try {
        client->fetch(QStringLiteral("dspLimitBill"));
        QFAIL("an unconnected instance read rows");
    } catch (const remote::RemoteError& e) {
        // The fetch tries to connect again and meets the same refusal, hence the same text as at
        // creation.
        QCOMPARE(e.message(), failures[0]);
    }
    // GenSER does not pass the failure on as an error: it answers -1, as it does for an unknown
    // name.
    QCOMPARE(client->callText(QStringLiteral("GenSER"), {QStringLiteral("Bill")}), u"-1"_qs);
}

void TestAppServerMethods::emptyConnStrLeavesInstanceUnconnected() {
    fx_->config().write(Config::kConnStr, QString());
    // The count is compared with its earlier value. An empty text converts to 0, so the first
    // client then makes it 1.
    const QString countBefore = fx_->console().connectionCount();
    auto client = fx_->connect();
    QVERIFY(client); // the instance is still handed to the client, unconnected
    QCOMPARE(fx_->labels().last(), QStringLiteral("数据库：连接失败！"));
    QCOMPARE(fx_->console().statusText(), QString());
    QCOMPARE(fx_->console().connectionCount(), QString::number(countBefore.toInt() + 1));
}

// "stored" is what counter() reads after the draw. It is empty where no row has the name, which
// also shows that a failed draw adds no row.
void TestAppServerMethods::genSer_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("stored");
    QTest::newRow("41 becomes 42") << "Bill"
                                   << "42"
                                   << "42";
    QTest::newRow("unknown name") << "Nobody"
                                  << "-1"
                                  << "";
    QTest::newRow("name holding a quote") << "O'Brien"
                                          << "8"
                                          << "8";
    // Pasted into the SQL text, this name would turn the condition into one that is true for each
    // row. Taken as a value it matches none, so the answer is -1.
    QTest::newRow("quote cannot widen the match") << "x' or '1'='1"
                                                  << "-1"
                                                  << "";
    QTest::newRow("case of the name matters") << "bill"
                                              << "-1"
                                              << "";
}

void TestAppServerMethods::genSer() {
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    auto client = fx_->connect();
    QVERIFY(client);
    QCOMPARE(client->callText(QStringLiteral("GenSER"), {name}), answer);
    QCOMPARE(counter(name), stored);
    // Other is drawn in none of the rows, so a draw that reached beyond its own name would show
    // here as 101.
    QCOMPARE(counter(QStringLiteral("Other")), QStringLiteral("100"));
}

void TestAppServerMethods::genSerSharedNameRaisesEveryRow() {
    auto client = fx_->connect();
    QVERIFY(client);
    // One draw raises both rows, 5 to 6 and 9 to 10, and answers with a single value, here the
    // lower one.
    QCOMPARE(client->callText(QStringLiteral("GenSER"), {QStringLiteral("Shared")}), u"6"_qs);
    QCOMPARE(counter(QStringLiteral("Shared")), QStringLiteral("6,10"));
}

void TestAppServerMethods::genSerOnNoWholeNumberFailsAndChangesNothing() {
    if (EngineFixture::onPostgres())
        QSKIP("PostgreSQL's INTEGER column holds whole numbers only");
    auto client = fx_->connect();
    QVERIFY(client);
    // Unlike an unknown name, a counter that exists but holds no whole number raises an error
    // instead of answering -1.
    for (const QString& name : {QStringLiteral("Text"), QStringLiteral("Half")}) {
        try {
            client->callText(QStringLiteral("GenSER"), {name});
            QFAIL("a counter without a whole number was drawn");
        } catch (const remote::RemoteError& e) {
            QVERIFY2(e.message().contains(u"is not a valid integer value"),
                     qPrintable(e.message()));
        }
    }
    // Neither value may be rounded, converted or replaced by the failed draw.
    QCOMPARE(counter(QStringLiteral("Text")), QStringLiteral("abc"));
    QCOMPARE(counter(QStringLiteral("Half")), QStringLiteral("2.5"));
    // The same client goes on after two errors: 3.0 is accepted and becomes 4, and Bill gives its
    // usual 42.
    QCOMPARE(client->callText(QStringLiteral("GenSER"), {QStringLiteral("Whole")}), u"4"_qs);
    QCOMPARE(client->callText(QStringLiteral("GenSER"), {QStringLiteral("Bill")}), u"42"_qs);
}

void TestAppServerMethods::genSerByDispidIsGenSer() {
    auto client = fx_->connect();
    QVERIFY(client);
    QCOMPARE(client->call(Halvex_Server_TLB::Dispid::GenSER, {QStringLiteral("Bill")}).result,
             QVariant(QStringLiteral("42")));
    // The second draw answers 43, so dispid and name share one counter. The method's name is found
    // whatever its case, whereas the counter's name has to match exactly.
    QCOMPARE(client->callText(QStringLiteral("genser"), {QStringLiteral("Bill")}), u"43"_qs);
}

void TestAppServerMethods::genSerConcurrentClientsDrawDistinctValues() {
    constexpr int kClients = 8;
    constexpr int kDraws = 1000;
    // Declared before the futures, so it is destroyed after them. A future from std::async waits
    // for its thread when destroyed, and the threads use these clients through plain pointers.
    std::vector<std::unique_ptr<halvex::HalvexClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(fx_->connect());
        QVERIFY(clients.back());
    }
    std::vector<std::future<QStringList>> draws;
    for (auto& client : clients) {
        // Each client is used by one thread only; the connections themselves were made beforehand
        // on the test's thread.
        draws.push_back(std::async(std::launch::async, [c = client.get()] {
            QStringList values;
            for (int n = 0; n < kDraws; ++n)
                values << c->callText(QStringLiteral("GenSER"), {QStringLiteral("Bill")});
            return values;
        }));
    }
    QSet<QString> distinct;
    for (auto& d : draws) {
        for (const QString& v : d.get())
            distinct.insert(v);
    }
    // 8 times 1000 draws must give 8000 different values; one drawn twice would shrink the set.
    QCOMPARE(distinct.size(), kClients * kDraws);
    QVERIFY(!distinct.contains(QStringLiteral("-1")));
    // 41 + 8000 = 8041. The distinct answers show that no value was given twice, and this shows
    // that no raise was lost or made without an answer.
    QCOMPARE(counter(QStringLiteral("Bill")), QString::number(41 + kClients * kDraws));
}

void TestAppServerMethods::dosql_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("answerContains"); // "" for an empty answer
    QTest::newRow("missing table") << "delete from t_missing"
                                   << "t_missing";
    QTest::newRow("select") << "select * from t_param"
                            << "";
    QTest::newRow("update") << "update t_param set ParamValue = 0 where ParamName = 'Other'"
                            << "";
    QTest::newRow("syntax error") << "update t_param set"
                                  << "Incorrect syntax";
    // A batch's first word is a procedure's name, as SQL Server reads it.
    QTest::newRow("misspelt statement") << "updte t_param"
                                        << "Could not find stored procedure 'updte'.";
}

void TestAppServerMethods::dosql() {
    QFETCH(QString, sql);
    QFETCH(QString, answerContains);
    auto client = fx_->connect();
    QVERIFY(client);
    const QString answer = client->callText(QStringLiteral("DOSQL"), {sql});
    // The two cases are kept apart because contains("") is true for each text, which would let an
    // error pass where none is expected.
    if (answerContains.isEmpty())
        QCOMPARE(answer, QString());
    else
        QVERIFY2(answer.contains(answerContains), qPrintable(answer));
}

void TestAppServerMethods::fixedAnswers_data() {
    QTest::addColumn<int>("dispid");
    QTest::addColumn<QString>("answer");
    QTest::newRow("GetServerStat") << int(Halvex_Server_TLB::Dispid::GetServerStat) << "islogin";
    QTest::newRow("GetServerMessage1") << int(Halvex_Server_TLB::Dispid::GetServerMessage1) << "";
    QTest::newRow("GetServerMessage2") << int(Halvex_Server_TLB::Dispid::GetServerMessage2) << "";
}

void TestAppServerMethods::fixedAnswers() {
    QFETCH(int, dispid);
    QFETCH(QString, answer);
    auto client = fx_->connect();
    QVERIFY(client);
    // The argument has no influence: a null string and some text must give the same answer.
    for (const QString& input : {QString(), QStringLiteral("anything")})
        QCOMPARE(client->call(dispid, {input}).result.toString(), answer);
}

void TestAppServerMethods::clientNewVersionFromConsole() {
    auto client = fx_->connect();
    QVERIFY(client);
    QCOMPARE(client->callText(QStringLiteral("GetClientNewVer"), {QString()}), QString());
    // Set while the client is connected. The second call sees the new value, so the version is
    // read from the console at each call and not kept from the connection.
    fx_->console().setLatestClientVersion(QStringLiteral("3.2.6"));
    QCOMPARE(client->callText(QStringLiteral("GetClientNewVer"), {QString()}), u"3.2.6"_qs);
}

void TestAppServerMethods::loginLogLine() {
    // A fixed clock keeps the logged line independent of the time of the run.
    fx_->console().setClock([] { return QDateTime(QDate(2008, 5, 12), QTime(14, 3, 5)); });
    auto client = fx_->connect();
    QVERIFY(client);
    QCOMPARE(client->callText(
                 QStringLiteral("GetClientLoginLog"),
                 {QStringLiteral("PC-01"), QStringLiteral("192.168.0.5"), QStringLiteral("admin")}),
             QString());
    QCOMPARE(fx_->log().size(), 1);
    // Only the end of the line is compared: the fields in their order, with two spaces between
    // them. What stands before them is left open.
    QVERIFY2(fx_->log()[0].endsWith(QStringLiteral("  登陆:PC-01  192.168.0.5  admin")),
             qPrintable(fx_->log()[0]));
}

void TestAppServerMethods::loginLogLineStaysOneLine() {
    auto client = fx_->connect();
    QVERIFY(client);
    // Has the shape of a complete log line, so with a real line break before it, it would read as
    // an entry of its own.
    const QString forged = QStringLiteral("2008/5/12 14:03:05  登陆:forged");
    // Each argument carries another character that can end a line: line feed, carriage return and
    // the Unicode line separator U+2028.
    client->callText(QStringLiteral("GetClientLoginLog"),
                     {u"PC\n"_qs + forged, u"10.0.0.5\r"_qs, u"admin"_qs + QChar(0x2028)});
    QCOMPARE(fx_->log().size(), 1);
    // The characters are written out as visible escapes, not dropped: the line feed after PC
    // appears as a backslash and an n, and the text behind it stays on the same line.
    QVERIFY2(
        fx_->log()[0].endsWith(u"  登陆:PC\\n"_qs + forged + u"  10.0.0.5\\r  admin\\u2028"_qs),
        qPrintable(fx_->log()[0]));
}

void TestAppServerMethods::longLoginTextsAreCutWithAMark() {
    auto client = fx_->connect();
    QVERIFY(client);
    const QString computer(4 * 1024 * 1024, u'C');
    const QString account(300, u'a');
    client->callText(QStringLiteral("GetClientLoginLog"), {computer, u"10.0.0.5"_qs, account});
    QCOMPARE(fx_->log().size(), 1);
    const QString mark = os::kLogCutMark.toString();
    // Each text keeps its first 256 characters, so that all three show.
    QVERIFY2(fx_->log()[0].endsWith(u"  登陆:"_qs + QString(256, u'C') + mark + u"  10.0.0.5  "_qs +
                                    QString(256, u'a') + mark),
             qPrintable(fx_->log()[0].right(400)));
}

QTEST_GUILESS_MAIN(TestAppServerMethods)
#include "tst_appserver_methods.moc"
