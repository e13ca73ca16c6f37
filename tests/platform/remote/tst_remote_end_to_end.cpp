// The transport end to end with the real processes on loopback: sconn hands clients over to the
// echo test server's class factory. Calls by name and DISPID, the safe call, streamed data
// packets, refused classes, and hostile clients that must never harm the others.
#include "child_processes.h"
#include "echo_contract.h"
#include "echo_object.h"
#include "file_helpers.h"
#include "raw_connection.h"
#include "recorded_lines.h"
#include "remote/class_registry.h"
#include "remote/client_channel.h"
#include "remote/data_packet.h"
#include "sconn_process.h"
#include "test_support.h"
#include "test_system_root.h"
#include "wire_bytes.h"

#include <QRegularExpression>
#include <QTest>
#include <thread>

using namespace remote_test;
using namespace test_support;

class TestRemoteEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void callByNameOrDispid_data();
    void callByNameOrDispid();
    void openByClsid();
    void typeInformation();
    void safeCallErrorKeepsConnection();
    void refusedCall_data();
    void refusedCall();
    void outParameters();
    void dataPacketStreamsInParts();
    void refusedClass_data();
    void refusedClass();
    void malformedFirstMessage_data();
    void malformedFirstMessage();
    void malformedCall_data();
    void malformedCall();
    void refusalCarriesTheRequestId_data();
    void refusalCarriesTheRequestId();
    void clientTextNeverLogged();
    void slowClientDropped_data();
    void slowClientDropped();
    void manyClientsInParallel();

private:
    std::unique_ptr<remote::ClientChannel> openEcho() const;
    [[nodiscard]] bool errorOrClose(RawConnection& connection) const;
    [[nodiscard]] bool othersServed() const;

    // Holds the install settings and both log files, so it is created before the processes start
    // and released after they have stopped.
    std::unique_ptr<TestSystemRoot> root_;
    SconnProcess sconn_;
    // Started by hand rather than by sconn, so that othersServed can watch this very process and
    // the tests can read its state.
    std::unique_ptr<QProcess> echo_;
    std::unique_ptr<remote::ClientChannel> bystander_; // opened first, must keep working
};

namespace {

// Registered in initTestCase with a local server but without being enabled for sockets;
// refusedClass expects it to be refused like a class that does not exist.
const QString kNoSocketsProgId = QStringLiteral("RemoteTest.NoSockets");
const QString kNoSocketsClsid = QStringLiteral("{5E0C1A2B-0D4F-4C6A-9B7E-2F1D3C4B5A72}");

// Turns whatever body writes into one framed message. Nothing here checks the content, so body
// itself must write as many keys as its map header announces, unless the mismatch is the point of
// the test.
QByteArray callFrame(const std::function<void(remote::CborWriter&)>& body) {
    return frame(cbor(body));
}

} // namespace

// The order matters: settings and registrations are in place before sconn starts, and the
// bystander comes last because opening it needs both sconn's port and a running class. Each
// QVERIFY leaves the method on failure, so later steps do not run on a half-built setup.
void TestRemoteEndToEnd::initTestCase() {
    root_ = std::make_unique<TestSystemRoot>();
    QVERIFY(root_->isValid());
    // The read timeout of 1 second is what slowClientDropped waits for; a longer value would slow
    // that test down and could exceed the patience of its raw connection.
    QVERIFY(root_->writeInstallSettings("SocketReadTimeout=1\nSocketStartTimeout=20\n"));
    // QProcess::execute gives -2 if the program cannot be started and -1 if it crashes, so
    // comparing with 0 catches these as well as a registration that reports failure.
    QCOMPARE(QProcess::execute(QStringLiteral(ECHO_SERVER), {QStringLiteral("-regserver")}), 0);
    // A class that is registered, but not for sockets.
    remote::TypeLibraryInfo noSockets;
    noSockets.coclass.clsid = kNoSocketsClsid;
    noSockets.coclass.progId = kNoSocketsProgId;
    // Only the server path is filled in; the rest keeps its defaults, which leaves the class
    // closed to socket clients.
    remote::ClassRegistration serverOnly;
    serverOnly.localServer = QStringLiteral(ECHO_SERVER);
    remote::ClassRegistry::registerClass(noSockets, serverOnly);

    QVERIFY(sconn_.start(QStringLiteral(SCONN_PROGRAM), root_->path(QStringLiteral("sconn.log"))));
    echo_ = startLogged(QStringLiteral(ECHO_SERVER), {}, root_->path(QStringLiteral("echo.log")),
                        QStringLiteral("ready"));
    QVERIFY(echo_);
    bystander_ = openEcho();
    QVERIFY(bystander_);
}

// Clients leave before their server is stopped, and the root goes last because both processes
// write their logs below it.
void TestRemoteEndToEnd::cleanupTestCase() {
    bystander_.reset();
    stop(echo_);
    sconn_.stop();
    root_.reset();
}

// Connects to sconn's port, not to the echo server: the open call names the class, and after the
// hand-over the same channel talks to the instance. Returns null if the answer names another
// class; a refused open arrives as an exception instead.
std::unique_ptr<remote::ClientChannel> TestRemoteEndToEnd::openEcho() const {
    auto client = std::make_unique<remote::ClientChannel>();
    client->connectTo(QStringLiteral("127.0.0.1"), sconn_.port());
    const QVariantMap opened = client->open(QLatin1String(echo::kProgId));
    if (opened.value(QStringLiteral("class")).toString() != QLatin1String(echo::kProgId))
        return nullptr;
    return client;
}

// The echo server and sconn still run, and serve the bystander and a newcomer.
bool TestRemoteEndToEnd::othersServed() const {
    if (echo_->state() != QProcess::Running || !sconn_.running())
        return fail(u"A server process ended"_qs);
    const QString still =
        bystander_
            ->call(QStringLiteral("Concat"), {QStringLiteral("still "), QStringLiteral("here")})
            .result.toString();
    if (still != u"still here")
        return fail(u"The bystander was answered "_qs + still);
    // The bystander only shows that an old connection survived. A fresh one also passes through
    // sconn's accepting and handing over, which could be broken while existing connections still
    // work.
    const auto newcomer = openEcho();
    if (!newcomer)
        return fail(u"A newcomer could not open the class"_qs);
    if (newcomer->call(echo::Dispid::Echo, {qint64(5)}).result != QVariant(qint64(5)))
        return fail(u"The newcomer was answered wrongly"_qs);
    return true;
}

// The connection answers with an error and then closes, or closes at once.
bool TestRemoteEndToEnd::errorOrClose(RawConnection& connection) const {
    // A close without any answer is enough. If an error came, a second read must find the
    // connection closed, since after a protocol error the position in the byte stream can no
    // longer be relied on.
    const Outcome outcome = connection.next();
    if (!outcome.closed && !outcome.error)
        return fail(u"Neither an error nor a closed connection"_qs);
    if (outcome.error && !connection.next().closed)
        return fail(u"The connection stayed open after a protocol error"_qs);
    return true;
}

// The column is a QVariant so that one table can hold both names and numbers; the test picks the
// overload of call by the type stored in it. The second row shows that names match regardless of
// case.
void TestRemoteEndToEnd::callByNameOrDispid_data() {
    QTest::addColumn<QVariant>("method");
    QTest::newRow("name") << QVariant(QStringLiteral("Concat"));
    QTest::newRow("name in another case") << QVariant(QStringLiteral("cONCAT"));
    QTest::newRow("DISPID") << QVariant(echo::Dispid::Concat);
}

void TestRemoteEndToEnd::callByNameOrDispid() {
    QFETCH(QVariant, method);
    const QVariantList args{QStringLiteral("4"), qint64(1)}; // an integer for a text converts
    const remote::Answer answer = method.typeId() == QMetaType::QString
                                      ? bystander_->call(method.toString(), args)
                                      : bystander_->call(method.toInt(), args);
    // "4" and 1 give "41" and not 5, which proves that the integer was converted to text before
    // the method ran.
    QCOMPARE(answer.result, QVariant(QStringLiteral("41")));
}

void TestRemoteEndToEnd::openByClsid() {
    remote::ClientChannel client;
    client.connectTo(QStringLiteral("127.0.0.1"), sconn_.port());
    // The constant is written in braces, 38 characters in all; mid(1, 36) takes the bare
    // identifier between them. Lower case without braces must still find the class, and the answer
    // must give back the registered spelling.
    const QVariantMap opened = client.open(QString::fromLatin1(echo::kClsid).mid(1, 36).toLower());
    QCOMPARE(opened.value(QStringLiteral("class")).toString(), QLatin1String(echo::kProgId));
    QCOMPARE(opened.value(QStringLiteral("clsid")).toString(), QLatin1String(echo::kClsid));
}

void TestRemoteEndToEnd::typeInformation() {
    const QVariantMap info = bystander_->typeInfo();
    QCOMPARE(
        info.value(QStringLiteral("coclass")).toMap().value(QStringLiteral("progid")).toString(),
        QLatin1String(echo::kProgId));
    const QVariantList methods =
        info.value(QStringLiteral("interface")).toMap().value(QStringLiteral("methods")).toList();
    QCOMPARE(methods.size(), echo::library().interface->methods.size());
    // Methods are listed by DISPID starting at 1, so the entry for Swap sits at index Swap - 1.
    // The next check catches a list in another order.
    const QVariantMap swap = methods.at(echo::Dispid::Swap - 1).toMap();
    QCOMPARE(swap.value(QStringLiteral("dispid")).toInt(), echo::Dispid::Swap);
    QCOMPARE(
        swap.value(QStringLiteral("params")).toList().at(1).toMap().value(QStringLiteral("dir")),
        QVariant(QStringLiteral("out")));
}

// An error raised inside a method is an ordinary answer: message, code and source reach the client
// as a RemoteError. The Echo call afterwards proves that the channel stayed usable, unlike after a
// protocol error.
void TestRemoteEndToEnd::safeCallErrorKeepsConnection() {
    try {
        bystander_->call(QStringLiteral("Fail"), {QStringLiteral("Invalid object name 't_nix'.")});
        // QFAIL records the failure and returns from the method; it throws nothing here that the
        // catch below could take for the expected error.
        QFAIL("no error");
    } catch (const remote::RemoteError& error) {
        QCOMPARE(error.failure().message, QStringLiteral("Invalid object name 't_nix'."));
        QCOMPARE(error.failure().code, remote::ErrorCode::Unexpected);
        QCOMPARE(error.failure().source, QLatin1String(echo::kProgId));
    }
    QCOMPARE(bystander_->call(echo::Dispid::Echo, {QStringLiteral("after")}).result,
             QVariant(QStringLiteral("after")));
}

void TestRemoteEndToEnd::refusedCall_data() {
    QTest::addColumn<QVariant>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<quint32>("code");
    QTest::newRow("unknown name") << QVariant(QStringLiteral("NoSuchMethod")) << QVariantList()
                                  << remote::ErrorCode::UnknownName;
    QTest::newRow("unknown DISPID")
        << QVariant(99) << QVariantList() << remote::ErrorCode::MemberNotFound;
    QTest::newRow("too few arguments")
        << QVariant(QStringLiteral("Concat")) << QVariantList{QStringLiteral("a")}
        << remote::ErrorCode::BadParamCount;
    QTest::newRow("too many arguments")
        << QVariant(echo::Dispid::ProcessId) << QVariantList{qint64(1)}
        << remote::ErrorCode::BadParamCount;
    QTest::newRow("list for a text")
        << QVariant(QStringLiteral("Concat")) << QVariantList{QVariantList(), QStringLiteral("b")}
        << remote::ErrorCode::TypeMismatch;
    // Conversion has limits: an integer is accepted for a text in callByNameOrDispid, but "many"
    // cannot become a number and is refused.
    QTest::newRow("text for an integer")
        << QVariant(QStringLiteral("Rows")) << QVariantList{QStringLiteral("many")}
        << remote::ErrorCode::TypeMismatch;
}

void TestRemoteEndToEnd::refusedCall() {
    QFETCH(QVariant, method);
    QFETCH(QVariantList, args);
    QFETCH(quint32, code);
    try {
        if (method.typeId() == QMetaType::QString)
            bystander_->call(method.toString(), args);
        else
            bystander_->call(method.toInt(), args);
        QFAIL("no error");
    } catch (const remote::RemoteError& error) {
        QCOMPARE(error.failure().code, code);
    }
    // The refusal concerns the call alone, so the shared channel must answer the next one;
    // otherwise the rows that follow would fail too.
    QCOMPARE(bystander_->call(echo::Dispid::Echo, {true}).result, QVariant(true));
}

// Out parameters come back by name, apart from the result: the inputs "x" and 5 return as B = "x"
// and C = 5, while the result is the text "swapped".
void TestRemoteEndToEnd::outParameters() {
    const remote::Answer answer =
        bystander_->call(QStringLiteral("Swap"), {QStringLiteral("x"), qint64(5)});
    QCOMPARE(answer.result, QVariant(QStringLiteral("swapped")));
    QCOMPARE(answer.out, (QVariantMap{{QStringLiteral("B"), QStringLiteral("x")},
                                      {QStringLiteral("C"), qint64(5)}}));
}

void TestRemoteEndToEnd::dataPacketStreamsInParts() {
    // Large enough that the rows must arrive in more than one part, and odd because the server
    // sets the packet's more flag for an odd count.
    constexpr qint64 kRows = 100001;
    const quint64 id = bystander_->sendCall(echo::Dispid::Rows, {kRows});
    int parts = 0;
    QVariantList rows;
    remote::AnswerView answer;
    // Part messages repeat until another type arrives. That last message is checked after the
    // loop, so an error in place of the result also ends the loop and then fails the comparison.
    for (;;) {
        answer = bystander_->nextAnswer(id);
        if (answer.type != remote::MessageType::Part)
            break;
        ++parts;
        // Appending a list to a QVariantList adds its elements one by one, so each row of the part
        // becomes one entry of rows.
        rows.append(remote::decodeValue(answer.rows, bystander_->limits()).toList());
    }
    QCOMPARE(answer.type, remote::MessageType::Result);
    QVERIFY2(parts > 1, "the rows did not stream");
    // The closing result is a full packet with the fields, the more flag and the rows not yet sent
    // as parts. Those belong behind the streamed ones, hence they are appended last.
    const remote::DataPacket packet =
        remote::dataPacketFromVariant(remote::decodeValue(answer.result, bystander_->limits()));
    QCOMPARE(packet.fields, echo::rowFields());
    QVERIFY(packet.more); // an odd count says so
    // The QVariant around row keeps it as one entry; appending the bare list would spread its
    // cells over rows and make the count wrong.
    for (const QVariantList& row : packet.rows)
        rows.append(QVariant(row));
    QCOMPARE(rows.size(), kRows);
    // Samples both ends, the start and the middle: indexes 0, 1, 3, 50000 and 100000. A part lost,
    // doubled or out of order would shift the later ones.
    for (const qint64 i : {qint64(0), qint64(1), qint64(3), kRows / 2, kRows - 1})
        QCOMPARE(rows.at(i).toList(), echo::rowValues(i));
    // The collecting call gives the same rows.
    const QVariantList collected =
        remote::dataPacketFromVariant(bystander_->call(echo::Dispid::Rows, {qint64(70000)}).result)
            .rows.last();
    QCOMPARE(collected, echo::rowValues(69999));
}

// All four rows expect the same code and message, so a client cannot tell a class closed to
// sockets from one that is not registered. The path must be treated as just another unknown name.
void TestRemoteEndToEnd::refusedClass_data() {
    QTest::addColumn<QString>("className");
    QTest::newRow("not registered") << "RemoteTest.Nothing";
    QTest::newRow("registered without Sockets=1") << kNoSocketsProgId;
    QTest::newRow("its CLSID") << kNoSocketsClsid;
    QTest::newRow("a path for a name") << "../../etc/vevuvevod/install";
}

void TestRemoteEndToEnd::refusedClass() {
    QFETCH(QString, className);
    remote::ClientChannel client;
    client.connectTo(QStringLiteral("127.0.0.1"), sconn_.port());
    try {
        client.open(className);
        QFAIL("opened");
    } catch (const remote::RemoteError& error) {
        QCOMPARE(error.failure().code, remote::ErrorCode::ClassNotRegistered);
        QCOMPARE(error.failure().message, QStringLiteral("Class not registered: ") + className);
    }
}

void TestRemoteEndToEnd::malformedFirstMessage_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("endSending");
    const QString progId = QLatin1String(echo::kProgId);
    // Written without frame(), which would put a true length in front; here the announced length
    // is far greater than the two bytes that follow.
    QTest::newRow("oversized length") << QByteArray::fromHex("7fffffff") + "xy" << false;
    QTest::newRow("wrong version") << callFrame([&](remote::CborWriter& w) {
        remote::writeEnvelope(w, "open", 1, 1, 9);
        w.textUtf8("class");
        w.text(progId);
    }) << false;
    QTest::newRow("non-map message") << frame(QByteArray::fromHex("8201026161")) << false;
    QTest::newRow("deep nesting") << callFrame([&](remote::CborWriter& w) {
        remote::writeEnvelope(w, remote::MessageType::Open, 1, 2);
        w.textUtf8("class");
        w.text(progId);
        w.textUtf8("x");
        // Each header opens an array of one element inside the previous one, and the null fills
        // the innermost. The message is well formed, so only a depth limit can refuse it.
        for (int i = 0; i < 5000; ++i)
            w.arrayHeader(1);
        w.null();
    }) << false;
    QTest::newRow("huge string length claim")
        << frame(QByteArray::fromHex("a4617601647479706564") + "open" +
                 QByteArray::fromHex("6269640165636c6173737b00000000ffffffff") + "x")
        << false;
    // Ending the sending side tells the server that the rest will not come; without it this row
    // would test the read timeout, as slowClientDropped does.
    QTest::newRow("truncated frame") << openFrame(progId).first(9) << true;
    QTest::newRow("a call before open") << callFrame([](remote::CborWriter& w) {
        remote::writeEnvelope(w, remote::MessageType::Call, 1, 2);
        w.textUtf8("method");
        w.integer(1);
        w.textUtf8("args");
        w.arrayHeader(0);
    }) << false;
    QTest::newRow("garbage") << frame("\xff\xfe\xfd") << false;
}

void TestRemoteEndToEnd::malformedFirstMessage() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, endSending);
    RawConnection connection(sconn_.port());
    QVERIFY(connection.send(bytes));
    if (endSending)
        connection.endSending();
    QVERIFY(errorOrClose(connection));
    QVERIFY(othersServed());
}

void TestRemoteEndToEnd::malformedCall_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("endSending");
    // Builds a call that is valid except for what a row changes: the version or the bytes written
    // for args. The id 2 follows the open that malformedCall sends first.
    const auto call = [](qint64 version, const std::function<void(remote::CborWriter&)>& args) {
        return callFrame([&](remote::CborWriter& w) {
            remote::writeEnvelope(w, "call", 2, 2, version);
            w.textUtf8("method");
            w.integer(echo::Dispid::Echo);
            w.textUtf8("args");
            args(w);
        });
    };
    QTest::newRow("oversized length") << QByteArray::fromHex("ffffffff") << false;
    // Read with the high byte first, this length is 33554433, one more than 32 MiB; the server
    // must refuse it from the length alone, as only three bytes follow.
    QTest::newRow("length just above the limit")
        << QByteArray::fromHex("02000001") + "abc" << false;
    QTest::newRow("wrong version") << call(2, [](auto& w) { w.arrayHeader(0); }) << false;
    QTest::newRow("non-map message")
        << frame(cbor([](auto& w) { w.text(QStringLiteral("call")); })) << false;
    QTest::newRow("deep nesting") << call(1, [](remote::CborWriter& w) {
        for (int i = 0; i < 100000; ++i)
            w.arrayHeader(1);
        w.null();
    }) << false;
    QTest::newRow("huge string length claim") << call(1, [](remote::CborWriter& w) {
        w.arrayHeader(1);
        // Goes past the writer straight into its buffer, because the writer's own text methods
        // would put down the real length.
        w.buffer().append(QByteArray::fromHex("7b00000000ffffffff"));
    }) << false;
    QTest::newRow("huge array count claim") << call(1, [](remote::CborWriter& w) {
        w.arrayHeader(1);
        w.buffer().append(QByteArray::fromHex("9b00ffffffffffffff"));
    }) << false;
    QTest::newRow("truncated frame")
        << call(1, [](auto& w) { w.arrayHeader(0); }).chopped(3) << true;
    // The message is valid by itself and is refused only because the class is already open on this
    // connection.
    QTest::newRow("open a second time") << openFrame(QLatin1String(echo::kProgId), 2) << false;
}

void TestRemoteEndToEnd::malformedCall() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, endSending);
    RawConnection connection(sconn_.port());
    // The open must succeed first: it moves the connection from sconn to the echo server, so the
    // bad bytes that follow meet the instance's reader and not sconn's.
    QVERIFY(connection.send(openFrame(QLatin1String(echo::kProgId))));
    QVERIFY(connection.next().result);
    QVERIFY(connection.send(bytes));
    if (endSending)
        connection.endSending();
    QVERIFY(errorOrClose(connection));
    QVERIFY(othersServed());
}

void TestRemoteEndToEnd::refusalCarriesTheRequestId_data() {
    QTest::addColumn<bool>("opened"); // else: the first message, refused by sconn
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("id");
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("message");
    const QString progId = QLatin1String(echo::kProgId);
    // A request of id 42 whose keys the steps write after the envelope.
    const auto request = [](const char* type, qint64 version, int keys,
                            const std::function<void(remote::CborWriter&)>& steps) {
        // Every request built here has the id 42, so an answer with that number shows that the id
        // was taken from the refused message. The keys argument counts only what steps writes,
        // without the envelope's own keys.
        return callFrame([=](remote::CborWriter& w) {
            remote::writeEnvelope(w, type, 42, keys, version);
            steps(w);
        });
    };
    const auto openOf = [&](const std::function<void(remote::CborWriter&)>& className) {
        return request("open", 1, 1, [=](remote::CborWriter& w) {
            w.textUtf8("class");
            className(w);
        });
    };
    const auto callOf = [&](const std::function<void(remote::CborWriter&)>& method,
                            const std::function<void(remote::CborWriter&)>& args) {
        return request("call", 1, 2, [=](remote::CborWriter& w) {
            w.textUtf8("method");
            method(w);
            w.textUtf8("args");
            args(w);
        });
    };
    const auto echoMethod = [](remote::CborWriter& w) { w.integer(echo::Dispid::Echo); };
    const auto noArgs = [](remote::CborWriter& w) { w.arrayHeader(0); };
    const auto progIdText = [=](remote::CborWriter& w) { w.text(progId); };
    // Within this method the name hides the helper function fail that the checks above use.
    const quint32 fail = remote::ErrorCode::Fail;

    for (const bool opened : {false, true}) {
        const char* where = opened ? "instance" : "sconn";
        // Fills the opened column and returns the row, so that the caller streams the other four
        // in order: bytes, id, code, message. A row is then called, for example, "sconn: unknown
        // type".
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s: %s", where, what) << opened;
        };
        row("unknown type") << request("execute", 1, 1,
                                       [=](auto& w) {
                                           w.textUtf8("class");
                                           progIdText(w);
                                       })
                            << quint64(42) << fail << "unknown type";
        row("wrong v") << request("open", 2, 1,
                                  [=](auto& w) {
                                      w.textUtf8("class");
                                      progIdText(w);
                                  })
                       << quint64(42) << fail << "Unsupported protocol version 2";
        // At sconn this call also comes before any open, yet the complaint expected is about the
        // method: the content is read before the order of messages is judged. Compare the row "a
        // call before open", whose content is valid.
        row("method of the wrong type") << callOf([](auto& w) { w.boolean(true); }, noArgs)
                                        << quint64(42) << fail << "neither a name nor a DISPID";
        row("args not an array") << callOf(echoMethod, [](auto& w) { w.integer(1); }) << quint64(42)
                                 << fail << "args is not an array";
        // The last byte starts a two-byte UTF-8 character whose second byte is absent. The text
        // must be refused, not repaired, or a different name would be looked up.
        row("method name not UTF-8") << callOf([](auto& w) { w.textUtf8("Ech\xc3"); }, noArgs)
                                     << quint64(42) << fail << "not valid UTF-8";
        // The three bytes after "Bill" encode half of a surrogate pair, which UTF-8 does not allow
        // even though their bit pattern looks regular.
        row("argument not UTF-8") << callOf(echoMethod, [](auto& w) {
            w.arrayHeader(1);
            w.textUtf8("Bill\xed\xa0\x80");
        }) << quint64(42) << fail << "not valid UTF-8";
        // Reading stops at the value of v, before any id was seen, so the refusal carries 0.
        row("an id past what can be read") << callFrame([](remote::CborWriter& w) {
            w.mapHeader(3);
            w.textUtf8("v");
            w.buffer().append(QByteArray::fromHex("7b00000000ffffffff"));
        }) << quint64(0) << fail << "string longer";
    }
    const auto first = [](const char* what) -> QTestData& {
        return QTest::addRow("sconn: %s", what) << false;
    };
    // Written by hand because writeEnvelope puts in a version. The id is readable all the same and
    // must come back in the refusal.
    first("no v") << callFrame([=](remote::CborWriter& w) {
        w.mapHeader(3);
        w.textUtf8("id");
        w.unsignedInteger(42);
        w.textUtf8("type");
        w.textUtf8("open");
        w.textUtf8("class");
        progIdText(w);
    }) << quint64(42)
                  << fail << "no version";
    first("a call before open") << callOf(echoMethod, noArgs) << quint64(42) << fail
                                << "the first message must be open";
    first("class not text") << openOf([](auto& w) { w.integer(7); }) << quint64(42) << fail
                            << "text expected";
    first("class name not UTF-8") << openOf([](auto& w) { w.textUtf8("Remote\xff"); })
                                  << quint64(42) << fail << "not valid UTF-8";
    // An empty name is a valid text, so it gets as far as the class lookup and fails there with
    // ClassNotRegistered; the message then ends right after the colon.
    first("empty class name") << openOf([](auto& w) { w.text(QString()); }) << quint64(42)
                              << remote::ErrorCode::ClassNotRegistered << "Class not registered: ";
}

void TestRemoteEndToEnd::refusalCarriesTheRequestId() {
    QFETCH(bool, opened);
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, id);
    QFETCH(quint32, code);
    QFETCH(QString, message);
    RawConnection connection(sconn_.port());
    if (opened) {
        QVERIFY(connection.send(openFrame(QLatin1String(echo::kProgId))));
        QVERIFY(connection.next().result);
    }
    QVERIFY(connection.send(bytes));
    const Outcome outcome = connection.next();
    QVERIFY(outcome.error);
    // Only a part of the text is compared, as the server may put more around it; code and id must
    // match exactly.
    QVERIFY2(outcome.failure.message.contains(message), qPrintable(outcome.failure.message));
    QCOMPARE(outcome.failure.code, code);
    QCOMPARE(outcome.id, id);
    QVERIFY(connection.next().closed);
}

void TestRemoteEndToEnd::clientTextNeverLogged() {
    // sconn logs a refusal before it answers: once the answer is here, so is the line.
    const QString logFile = root_->path(QStringLiteral("sconn.log"));
    const QString notRegistered = u"sconn: refused 127.0.0.1: Class not registered\n"_qs;
    const QString malformed = u"sconn: refused 127.0.0.1: Malformed first message\n"_qs;
    const qsizetype notRegisteredBefore = fileText(logFile).count(notRegistered);
    const qsizetype malformedBefore = fileText(logFile).count(malformed);
    const QString forged = QStringLiteral("2024-05-12T14:03:05 sconn: forged");
    for (const QString& lineBreak :
         {QStringLiteral("\n"), QStringLiteral("\r"), QString(QChar(0x2028))}) {
        RawConnection connection(sconn_.port());
        QVERIFY(connection.send(openFrame(u"Evil"_qs + lineBreak + forged)));
        const Outcome outcome = connection.next();
        QVERIFY(outcome.error);
        // The client is told what it sent; the log is not.
        QCOMPARE(outcome.failure.message, u"Class not registered: Evil"_qs + lineBreak + forged);
    }
    RawConnection unknownType(sconn_.port());
    QVERIFY(unknownType.send(callFrame([](remote::CborWriter& w) {
        w.mapHeader(3);
        w.textUtf8("v");
        w.unsignedInteger(1);
        w.textUtf8("type");
        w.text(u"Evil secret"_qs);
        w.textUtf8("id");
        w.unsignedInteger(4);
    })));
    QVERIFY(unknownType.next().failure.message.contains(u"Evil secret"_qs));
    const QString log = fileText(logFile);
    QVERIFY2(!log.contains(u"Evil"_qs) && !log.contains(u"forged"_qs), qPrintable(log));
    QCOMPARE(log.count(notRegistered), notRegisteredBefore + 3);
    QCOMPARE(log.count(malformed), malformedBefore + 1);
}

void TestRemoteEndToEnd::slowClientDropped_data() {
    QTest::addColumn<bool>("opened");
    QTest::newRow("half a first message, at the socket server") << false;
    QTest::newRow("half a call, at the instance") << true;
}

void TestRemoteEndToEnd::slowClientDropped() {
    QFETCH(bool, opened);
    RawConnection slow(sconn_.port());
    if (opened) {
        QVERIFY(slow.send(openFrame(QLatin1String(echo::kProgId))));
        QVERIFY(slow.next().result);
    }
    // Ten bytes are only the start of a frame, so the reader keeps waiting for the rest. At the
    // instance the type of message does not matter, since it is never completed.
    const QByteArray half = openFrame(QLatin1String(echo::kProgId)).first(10);
    QVERIFY(slow.send(half));
    // Meanwhile the others are served as usual.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(bystander_->call(echo::Dispid::Echo, {qint64(i)}).result, QVariant(qint64(i)));
    // The read deadline (1 s here) drops the slow one; the raw connection waits up to 20 s.
    QVERIFY(slow.next().closed);
    QVERIFY(othersServed());
}

void TestRemoteEndToEnd::manyClientsInParallel() {
    constexpr int kClients = 24;
    constexpr int kCalls = 25;
    RecordedLines failures;
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        // c is copied because the loop goes on changing it while the thread runs. Every thread has
        // its own channel; an exception that left the thread function would end the whole test
        // program, hence the catch inside.
        threads.emplace_back([&, c] {
            try {
                remote::ClientChannel client;
                client.connectTo(QStringLiteral("127.0.0.1"), sconn_.port());
                client.open(QLatin1String(echo::kProgId));
                for (int i = 0; i < kCalls; ++i) {
                    // Client 3 sends "c3-" and "7" in its call 7 and expects "c3-7". As no two of
                    // the 600 calls share a text, an answer delivered to the wrong client or call
                    // is noticed.
                    const QString a = QStringLiteral("c%1-").arg(c);
                    const QString b = QString::number(i);
                    if (client.call(echo::Dispid::Concat, {a, b}).result.toString() != a + b)
                        throw os::Error(QStringLiteral("wrong answer"));
                }
            } catch (const os::Error& error) {
                failures.add(QStringLiteral("client %1: %2").arg(c).arg(error.message()));
            }
        });
    }
    // All threads are joined before the check, which may return early: destroying a thread that is
    // still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY2(failures.isEmpty(), failures.text());
}

// Provides main with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRemoteEndToEnd)
#include "tst_remote_end_to_end.moc"
