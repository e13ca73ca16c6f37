// The contract Halvex_Server_TLB served by a real class factory in this process, with connections
// handed over exactly as sconn hands them: its type information, calls by name and by DISPID,
// creation failures, the count of live instances, and the connection limits.
#include "appserver/Halvex_Server_TLB.h"
#include "os/error.h"
#include "remote/app_server_interface.h"
#include "remote/class_factory.h"
#include "remote/client_channel.h"
#include "remote/sockets.h"
#include "sconn_hand_over.h"

#include <QTemporaryDir>
#include <QTest>
#include <future>

namespace {

// Answers each of the seven methods with its name and inputs, so that tests see what arrived.
class ContractServer : public remote::ServerObject, public Halvex_Server_TLB::IHalvexServer {
public:
    // Takes the error that create() is to raise; an empty text lets creation succeed. The factory
    // makes one of these per instance, handing in the fixture's creationError_ as it stands at
    // that moment.
    explicit ContractServer(QString creationError)
        : creationError_(std::move(creationError)) {}
    void create() override {
        // Raised from create() and not from the constructor, so the object already exists when
        // creation fails. failedCreationReportedAndServed() relies on that: the same object still
        // answers calls afterwards.
        if (!creationError_.isEmpty())
            throw os::Error(creationError_);
    }
    void invoke(const remote::Call& call, remote::Reply& reply) override {
        // A true result means that one of the contract's own methods took the call and the reply
        // is filled in. Going on from here would overwrite that answer.
        if (Halvex_Server_TLB::dispatch(*this, call, reply))
            return;
        // Reached by the inherited IAppServer methods. The answer carries the method's name from
        // the resolved call, not the caller's spelling: "as_getprovidernames" comes back as
        // "IAppServer AS_GetProviderNames".
        reply.setResult(QStringLiteral("IAppServer %1").arg(call.method.name));
    }
    // The prefix shows which method ran and the rest shows what arrived, so a call sent to the
    // wrong method or with a damaged argument changes the answer.
    QString DOSQL(const QString& aSQL) override { return QStringLiteral("DOSQL ") + aSQL; }
    QString GenSER(const QString& name) override { return QStringLiteral("GenSER ") + name; }
    QString GetServerStat(const QString&) override { return QStringLiteral("islogin"); }
    QString GetClientNewVer(const QString&) override { return QString(); }
    QString GetServerMessage1(const QString&) override { return QString(); }
    QString GetServerMessage2(const QString&) override { return QString(); }
    QString GetClientLoginLog(const QString& computer, const QString& ip,
                              const QString& account) override {
        return QStringList{computer, ip, account}.join(QLatin1Char('|'));
    }

private:
    QString creationError_;
};

} // namespace

// Each test starts its own factory, because options and the creation error differ between tests.
// The listener stands in for the public port, and connect() plays both the client and the program
// that hands the connection over.
class TestHalvexContract : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typeInformation();
    void sameAnswerByNameOrDispid_data();
    void sameAnswerByNameOrDispid();
    void appServerCallsReachTheObject_data();
    void appServerCallsReachTheObject();
    void failedCreationReportedAndServed();
    void allReleasedWhenLastClientLeaves();
    void limitPerAddress();

private:
    // Starts the factory on a socket in dir_. Call it once per test and before connect(), which
    // needs the factory's socket path.
    void startFactory(remote::FactoryOptions options = {});
    // A client connected over loopback TCP whose connection was handed to the factory.
    std::unique_ptr<remote::ClientChannel> connect();

    // Holds the factory's socket file, so it has to outlive factory_.
    std::unique_ptr<QTemporaryDir> dir_;
    os::posix::UniqueFd listener_;
    std::unique_ptr<remote::ClassFactory> factory_;
    // Read through the fixture whenever the factory makes an instance. Set it before a client
    // connects.
    QString creationError_;
};

void TestHalvexContract::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Port 0 lets the system pick a free port, so parallel test runs do not collide; connect()
    // asks the listener which one it got.
    listener_ = remote::sockets::listenTcp(QStringLiteral("127.0.0.1"), 0, 16);
    // One fixture object serves all test functions, so an error text set by one test would
    // otherwise fail creations in the next.
    creationError_.clear();
}

void TestHalvexContract::cleanup() {
    // The factory goes first: its socket lies in the directory removed last, and its object maker
    // reads creationError_ through this fixture.
    factory_.reset();
    listener_.reset();
    dir_.reset();
}

void TestHalvexContract::startFactory(remote::FactoryOptions options) {
    factory_ = std::make_unique<remote::ClassFactory>(
        Halvex_Server_TLB::typeLibrary(), dir_->filePath(QStringLiteral("factory.sock")),
        [this] { return std::make_unique<ContractServer>(creationError_); }, options);
    factory_->start();
}

// Returns null if the hand-over fails or another class answers, and throws what open() throws,
// such as the refusal that limitPerAddress() expects.
std::unique_ptr<remote::ClientChannel> TestHalvexContract::connect() {
    auto client = std::make_unique<remote::ClientChannel>();
    // The system completes a loopback connection while it waits in the listener's queue, so this
    // returns although nobody has accepted it yet.
    client->connectTo(QStringLiteral("127.0.0.1"), remote::sockets::localPort(listener_.get()));
    // open() waits for an answer that can come only after the hand-over below, so it runs on a
    // second thread; on this one it would block for good. Capturing client by reference holds on
    // the early returns too, because the future's destructor waits for the thread.
    auto opened = std::async(std::launch::async, [&client] {
        return client->open(Halvex_Server_TLB::typeLibrary().coclass.progId);
    });
    if (!handOverLikeSconn(listener_.get(), factory_->socketPath()))
        return nullptr;
    // get() also rethrows in this thread whatever open() threw in the other one.
    if (opened.get().value(QStringLiteral("clsid")).toString() !=
        QLatin1String(Halvex_Server_TLB::CLASS_HalvexServer))
        return nullptr;
    return client;
}

// Checks the type information as a client receives it over the connection, after encoding and
// decoding, rather than the library object in memory.
void TestHalvexContract::typeInformation() {
    startFactory();
    const auto client = connect();
    QVERIFY(client);
    const QVariantMap info = client->typeInfo();
    QCOMPARE(info.value(QStringLiteral("name")).toString(), QStringLiteral("Halvex_Server"));
    QCOMPARE(info.value(QStringLiteral("libid")).toString(),
             QStringLiteral("{81200601-0580-4FA4-9B16-E3EE8CEE7AED}"));
    QCOMPARE(info.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    QCOMPARE(info.value(QStringLiteral("lcid")).toInt(), 1033);
    const QVariantMap coclass = info.value(QStringLiteral("coclass")).toMap();
    QCOMPARE(coclass.value(QStringLiteral("clsid")).toString(),
             QStringLiteral("{87200601-0596-4A4D-9735-E98E6E79CEC4}"));
    QCOMPARE(coclass.value(QStringLiteral("progid")).toString(),
             QStringLiteral("Halvex_Server.HalvexServer"));
    const QVariantMap interface = info.value(QStringLiteral("interface")).toMap();
    QCOMPARE(interface.value(QStringLiteral("iid")).toString(),
             QStringLiteral("{88200601-0583-4F6F-9A68-336083D1EE90}"));
    QCOMPARE(interface.value(QStringLiteral("flags")).toUInt(), 0x1140u);
    QCOMPARE(
        interface.value(QStringLiteral("base")).toMap().value(QStringLiteral("iid")).toString(),
        QStringLiteral("{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}"));
    QStringList methods;
    // Boils each method down to one line, such as "2 GenSER(ParamName)->text", so that a single
    // comparison covers DISPIDs, names, parameter order, result types and the order of the
    // methods.
    for (const QVariant& method : interface.value(QStringLiteral("methods")).toList()) {
        const QVariantMap m = method.toMap();
        QStringList params;
        for (const QVariant& param : m.value(QStringLiteral("params")).toList())
            params << param.toMap().value(QStringLiteral("name")).toString();
        // The first arg() fills %1; the second fills %2 to %4 in one pass, so text inserted for
        // one marker is not searched for the next.
        methods << QStringLiteral("%1 %2(%3)->%4")
                       .arg(m.value(QStringLiteral("dispid")).toInt())
                       .arg(m.value(QStringLiteral("name")).toString(),
                            params.join(QLatin1Char(',')),
                            m.value(QStringLiteral("result")).toString());
    }
    QCOMPARE(methods,
             QStringList({"1 DOSQL(aSQL)->text", "2 GenSER(ParamName)->text",
                          "3 GetServerStat(Str1)->text", "4 GetClientNewVer(Str2)->text",
                          "5 GetServerMessage1(Str3)->text", "6 GetServerMessage2(Str4)->text",
                          "7 GetClientLoginLog(StrClientComputer,StrClientIP,"
                          "StrClientAccount)->text"}));
}

void TestHalvexContract::sameAnswerByNameOrDispid_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dispid");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");
    // The apostrophe has to arrive as it was sent, neither doubled nor escaped.
    QTest::newRow("GenSER") << "GenSER" << 2 << QVariantList{QStringLiteral("Bill'No")}
                            << "GenSER Bill'No";
    // Lower case on purpose: a name is matched without regard to case, and the answer still comes
    // from DOSQL.
    QTest::newRow("DOSQL") << "dosql" << 1 << QVariantList{QStringLiteral("delete from t")}
                           << "DOSQL delete from t";
    QTest::newRow("GetServerStat") << "GetServerStat" << 3 << QVariantList{QString()} << "islogin";
    QTest::newRow("GetClientLoginLog")
        << "GetClientLoginLog" << 7
        << QVariantList{QStringLiteral("PC-01"), QStringLiteral("192.168.0.5"),
                        QStringLiteral("admin")}
        << "PC-01|192.168.0.5|admin";
}

void TestHalvexContract::sameAnswerByNameOrDispid() {
    QFETCH(QString, name);
    QFETCH(int, dispid);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    startFactory();
    const auto client = connect();
    QVERIFY(client);
    // Both calls go to the same instance over one connection, so the two ways of addressing a
    // method are compared under equal conditions.
    QCOMPARE(client->call(name, args).result, QVariant(expected));
    QCOMPARE(client->call(dispid, args).result, QVariant(expected));
}

void TestHalvexContract::appServerCallsReachTheObject_data() {
    QTest::addColumn<QVariant>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("by name") << QVariant(QStringLiteral("as_getprovidernames")) << QVariantList();
    QTest::newRow("by DISPID") << QVariant(remote::AppServerDispid::AS_GetProviderNames)
                               << QVariantList();
    // The null stands in the place of the in-out parameter. ContractServer does not look at it;
    // the row shows that a call with both arguments gets through to the object.
    QTest::newRow("in-out parameter passed")
        << QVariant(QStringLiteral("AS_GetParams"))
        << QVariantList{QStringLiteral("dspUser"), QVariant::fromValue(nullptr)};
}

void TestHalvexContract::appServerCallsReachTheObject() {
    QFETCH(QVariant, method);
    QFETCH(QVariantList, args);
    startFactory();
    const auto client = connect();
    QVERIFY(client);
    // The variant's type picks the overload: text calls by name, a number by DISPID.
    const remote::Answer answer = method.typeId() == QMetaType::QString
                                      ? client->call(method.toString(), args)
                                      : client->call(method.toInt(), args);
    // The prefix is compared with case, so the lower-case row passes only if the name was resolved
    // to its declared spelling. "AS_Get" is common to the methods in the rows.
    QVERIFY(answer.result.toString().startsWith(QLatin1String("IAppServer AS_Get")));
}

void TestHalvexContract::failedCreationReportedAndServed() {
    creationError_ = QStringLiteral("Login failed for user 'sa'.");
    startFactory();
    QStringList failures; // received on this thread: the signal is queued to it
    // Connected before the client arrives; a signal sent earlier would be lost.
    QObject::connect(factory_.get(), &remote::ClassFactory::creationFailed, this,
                     [&](const QString& message) { failures << message; });
    const auto client = connect();
    QVERIFY(client);
    // A failed create() does not cost the client its connection: the open succeeded and the object
    // answers.
    QCOMPARE(client->call(QStringLiteral("GetServerStat"), {QString()}).result,
             QVariant(QStringLiteral("islogin")));
    // The queued signal is delivered while this macro runs the event loop. The list must hold
    // exactly one entry, so a second report would fail too.
    QTRY_COMPARE(failures, QStringList{creationError_});
}

void TestHalvexContract::allReleasedWhenLastClientLeaves() {
    startFactory();
    int released = 0; // received on this thread: the signal is queued to it
    QObject::connect(factory_.get(), &remote::ClassFactory::allReleased, this, [&] { ++released; });
    auto first = connect();
    auto second = connect();
    QVERIFY(first && second);
    // No waiting is needed here, since connect() returns after the open requests were answered and
    // the instances exist by then.
    QCOMPARE(factory_->liveInstances(), 2);
    first.reset();
    // The factory notices a closed connection in its own time, so the count is polled.
    QTRY_COMPARE(factory_->liveInstances(), 1);
    // Delivers a signal that may already be queued; without this the zero below could merely mean
    // that it had not arrived yet.
    QCoreApplication::processEvents();
    QCOMPARE(released, 0);
    second.reset();
    QTRY_COMPARE(released, 1);
    QCOMPARE(factory_->liveInstances(), 0);
}

void TestHalvexContract::limitPerAddress() {
    remote::FactoryOptions options;
    options.maxPerAddress = 2;
    startFactory(options);
    auto first = connect();
    auto second = connect();
    QVERIFY(first && second);
    try {
        // The hand-over itself succeeds. The refusal comes back as the answer to the open request
        // and leaves connect() as a RemoteError.
        connect();
        QFAIL("a third client from the same address was admitted");
    } catch (const remote::RemoteError& error) {
        QCOMPARE(error.failure().message, QStringLiteral("Too many connections"));
    }
    first.reset();
    // The place is free once the instance is gone. Connecting before that could still be refused.
    QTRY_COMPARE(factory_->liveInstances(), 1);
    QVERIFY(connect());
}

QTEST_GUILESS_MAIN(TestHalvexContract)
#include "tst_halvex_contract.moc"
