// Messages and frames of the wire protocol: requests decoded, malformed messages refused, frames
// read under their limits and deadlines, data packets and deltas converted both ways.
#include "os/unique_fd.h"
#include "remote/cbor_reader.h"
#include "remote/data_packet.h"
#include "remote/protocol_error.h"
#include "wire_bytes.h"

#include <QTest>
#include <sys/socket.h>
#include <thread>

using namespace remote_test;

// Checks the encoder, the decoders and the frame reader against each other and against messages
// written out by hand. A test with a _data partner runs once per row of the table that partner
// fills, fetching the columns by name. Message tests work on payloads without the four-byte length
// in front, while frame tests push whole frames through a socket pair into a FrameChannel. Packet
// and delta tests go from struct to variant to bytes and back. Each test builds its own encoder,
// sockets and channel, so none depends on what another left behind.
class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    void callDecoded_data();
    void callDecoded();
    void malformedRequest_data();
    void malformedRequest();
    void answersDecoded();
    void pipelinedFramesReadOneByOne();
    void largeFrameArrivesWhole();
    void frameFailures_data();
    void frameFailures();
    void packetRoundTrip();
    void deltaRoundTrip();
    void invalidDelta_data();
    void invalidDelta();
};

namespace {

// A connected pair of stream sockets: [0] is read by the test's FrameChannel, [1] is the peer.
struct SocketPair {
    // The channel is given only the raw descriptor, so the pair has to outlive it; the tests
    // declare the pair first for that reason.
    os::posix::UniqueFd reading;
    os::posix::UniqueFd peer;
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            reading.reset(fds[0]);
            peer.reset(fds[1]);
        }
    }
    // All of bytes went to the reading end.
    [[nodiscard]] bool send(const QByteArray& bytes) const {
        // MSG_NOSIGNAL turns a write to a closed reading end into a false result instead of a
        // SIGPIPE that would end the test program. The socket blocks, so a message larger than its
        // buffer returns only once somebody reads the other end.
        return ::send(peer.get(), bytes.constData(), static_cast<size_t>(bytes.size()),
                      MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
};

// Encodes a call with id 7, the id callDecoded() expects of every row. sliced(4) drops the frame
// length, because decodeRequest() takes the bare payload, and toByteArray() copies the bytes
// before the local encoder is gone.
QByteArray callByName(const char* method, const QVariantList& args) {
    remote::MessageEncoder encoder(1 << 20);
    return encoder.call(7, QString::fromLatin1(method), args).sliced(4).toByteArray();
}

} // namespace

void TestProtocol::callDecoded_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("dispid");
    QTest::addColumn<QVariantList>("args");
    const QVariantList args{QStringLiteral("PC-01"), qint64(41), QByteArray("\x01", 1)};
    // In the dispid column -1 means that the request carries none. A call by DISPID has an empty
    // method name in turn.
    QTest::newRow("by name") << callByName("GenSER", args) << "GenSER" << -1 << args;
    QTest::newRow("by DISPID") << cbor([](remote::CborWriter& w) {
        // The last argument counts the entries the row adds after the envelope, here "method" and
        // "args". It has to match what is written next, or the map would be cut short or run over.
        remote::writeEnvelope(w, remote::MessageType::Call, 7, 2);
        w.textUtf8("method");
        w.integer(2);
        w.textUtf8("args");
        w.arrayHeader(0);
    }) << "" << 2 << QVariantList();
    QTest::newRow("keys in another order, unknown key skipped") << cbor([](remote::CborWriter& w) {
        // Written without writeEnvelope() to choose the order freely: args, later, method, id,
        // type and v make the six pairs. Version and type come last, so the decoder can't count on
        // seeing them first. The unknown key holds a map, so skipping it means passing over a
        // nested value, not a single item.
        w.mapHeader(6);
        w.textUtf8("args");
        w.arrayHeader(1);
        w.text(QStringLiteral("x"));
        w.textUtf8("later");
        w.mapHeader(1);
        w.textUtf8("k");
        w.null();
        w.textUtf8("method");
        w.text(QStringLiteral("DOSQL"));
        w.textUtf8("id");
        w.unsignedInteger(7);
        w.textUtf8("type");
        w.textUtf8("call");
        w.textUtf8("v");
        w.integer(1);
    }) << "DOSQL" << -1 << QVariantList{QStringLiteral("x")};
}

void TestProtocol::callDecoded() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, method);
    QFETCH(int, dispid);
    QFETCH(QVariantList, args);
    const remote::Request request = remote::decodeRequest(payload, {});
    QCOMPARE(request.type, remote::MessageType::Call);
    QCOMPARE(request.id, quint64(7));
    QCOMPARE(request.methodName, method);
    // A missing DISPID compares as -1, so the rows with a method name also check that none was
    // made up.
    QCOMPARE(request.dispid.value_or(-1), dispid);
    QCOMPARE(request.arguments, args);
}

void TestProtocol::malformedRequest_data() {
    QTest::addColumn<QByteArray>("payload");
    // A part of the expected message, so that a row refused for some other reason fails.
    QTest::addColumn<QString>("reason");
    // Builds a call that is complete but for the version or type passed in. Taking the type as
    // text allows names that no MessageType value stands for, such as "execute".
    const auto call = [](qint64 version, const char* type) {
        return cbor([=](remote::CborWriter& w) {
            remote::writeEnvelope(w, type, 1, 2, version);
            w.textUtf8("method");
            w.text(QStringLiteral("Echo"));
            w.textUtf8("args");
            w.arrayHeader(0);
        });
    };
    QTest::newRow("wrong version") << call(2, "call") << "Unsupported protocol version 2";
    // 0x83 opens a CBOR array of three items, 1, 2 and 3. The bytes are well-formed, so only the
    // shape of the message can be refused.
    QTest::newRow("array instead of map") << QByteArray::fromHex("83010203") << "not a map";
    QTest::newRow("text instead of map")
        << cbor([](auto& w) { w.text(QStringLiteral("call")); }) << "not a map";
    QTest::newRow("no version") << cbor([](remote::CborWriter& w) {
        // A typeinfo request stands in the envelope rows because it is not a call, which keeps a
        // missing method or args from being the reason.
        w.mapHeader(2);
        w.textUtf8("type");
        w.textUtf8("typeinfo");
        w.textUtf8("id");
        w.unsignedInteger(1);
    }) << "no version";
    QTest::newRow("no id") << cbor([](remote::CborWriter& w) {
        w.mapHeader(2);
        w.textUtf8("v");
        w.integer(1);
        w.textUtf8("type");
        w.textUtf8("typeinfo");
    }) << "no id";
    QTest::newRow("negative id") << cbor([](remote::CborWriter& w) {
        w.mapHeader(3);
        w.textUtf8("v");
        w.integer(1);
        w.textUtf8("type");
        w.textUtf8("typeinfo");
        w.textUtf8("id");
        w.integer(-4);
    }) << "id is not";
    QTest::newRow("unknown type") << call(1, "execute") << "unknown type";
    // Unlike "execute" this type is known, but it belongs to the other direction, and the message
    // says so.
    QTest::newRow("answer sent as request") << call(1, "result") << "an answer where";
    QTest::newRow("call without method")
        << cbor([](auto& w) { remote::writeEnvelope(w, remote::MessageType::Call, 1, 0); })
        << "call without method";
    QTest::newRow("method neither name nor DISPID") << cbor([](remote::CborWriter& w) {
        remote::writeEnvelope(w, remote::MessageType::Call, 1, 1);
        w.textUtf8("method");
        w.boolean(true);
    }) << "neither a name";
    QTest::newRow("args not an array") << cbor([](remote::CborWriter& w) {
        remote::writeEnvelope(w, remote::MessageType::Call, 1, 2);
        w.textUtf8("method");
        w.integer(1);
        w.textUtf8("args");
        w.text(QStringLiteral("x"));
    }) << "args is not";
    QTest::newRow("open without class")
        << cbor([](auto& w) { remote::writeEnvelope(w, remote::MessageType::Open, 1, 0); })
        << "open without class";
    // A zero byte is a complete CBOR integer of its own. The decoder must therefore notice that
    // input is left over, not that it is unreadable.
    QTest::newRow("bytes after the message")
        << call(1, "call") + QByteArray(1, '\0') << "bytes after the message";
    // Forty array headers of one item each, the first being args itself, closed by a null. The
    // message is complete, which leaves the depth as the only thing to refuse.
    QTest::newRow("argument nesting too deep") << cbor([](remote::CborWriter& w) {
        remote::writeEnvelope(w, remote::MessageType::Call, 1, 2);
        w.textUtf8("method");
        w.integer(1);
        w.textUtf8("args");
        for (int i = 0; i < 40; ++i)
            w.arrayHeader(1);
        w.null();
    }) << "nesting too deep";
    // 0x7b announces a text with an eight-byte length, here 2^63 - 1, and no text follows. The
    // claim has to be compared with the bytes that are left; adding it to a read position above
    // zero would overflow a signed 64-bit number.
    QTest::newRow("string length claim beyond the frame")
        << cbor([](remote::CborWriter& w) {
               remote::writeEnvelope(w, remote::MessageType::Call, 1, 2);
               w.textUtf8("method");
               w.integer(1);
               w.textUtf8("args");
               w.arrayHeader(1);
           }) + QByteArray::fromHex("7b7fffffffffffffff")
        << "string longer";
}

void TestProtocol::malformedRequest() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, reason);
    // Only a ProtocolError counts as a refusal; an exception of another kind is not caught here.
    // The actual message is printed when the expected part is not in it.
    try {
        remote::decodeRequest(payload, {});
        QFAIL("accepted");
    } catch (const remote::ProtocolError& error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

void TestProtocol::answersDecoded() {
    remote::MessageEncoder encoder(1 << 20);
    // The bytes are copied out because the same encoder builds the error message further down, and
    // they stay in a named variable while answer is in use.
    const QByteArray result =
        encoder.result(9, QStringLiteral("42"), {{QStringLiteral("RecsOut"), 3}})
            .sliced(4)
            .toByteArray();
    const remote::AnswerView answer = remote::decodeAnswer(result, {});
    QCOMPARE(answer.type, remote::MessageType::Result);
    QCOMPARE(answer.id, quint64(9));
    // The answer keeps result and out in encoded form; decodeValue() turns each into a variant
    // when it is asked for.
    QCOMPARE(remote::decodeValue(answer.result, {}), QVariant(QStringLiteral("42")));
    QCOMPARE(remote::decodeValue(answer.out, {}).toMap().value(QStringLiteral("RecsOut")),
             QVariant(qint64(3)));

    const QByteArray error = encoder
                                 .error(10, {QStringLiteral("boom"), remote::ErrorCode::Unexpected,
                                             QStringLiteral("Halvex_Server.HalvexServer")})
                                 .sliced(4)
                                 .toByteArray();
    const remote::AnswerView failed = remote::decodeAnswer(error, {});
    QCOMPARE(failed.type, remote::MessageType::Error);
    QCOMPARE(failed.failure.message, QStringLiteral("boom"));
    QCOMPARE(failed.failure.code, remote::ErrorCode::Unexpected);
    QCOMPARE(failed.failure.source, QStringLiteral("Halvex_Server.HalvexServer"));
}

void TestProtocol::pipelinedFramesReadOneByOne() {
    SocketPair pair;
    // All three frames go out in one send, so a single read may bring in more than one. The
    // channel has to keep what follows the first frame for the next calls.
    QVERIFY(pair.send(frame("a") + frame("") + frame("ccc")));
    // Bytes already sent stay readable after the close. Without it the last readFrame() would wait
    // for more input instead of meeting the end of the stream.
    pair.peer.reset();
    remote::FrameChannel channel(pair.reading.get(), {});
    QByteArrayView payload;
    QVERIFY(channel.readFrame(payload));
    QCOMPARE(payload, QByteArrayView("a"));
    QVERIFY(channel.readFrame(payload));
    // An empty frame is still a frame: readFrame() returns true with no bytes, and only the end of
    // the stream returns false.
    QCOMPARE(payload.size(), 0);
    QVERIFY(channel.readFrame(payload));
    QCOMPARE(payload, QByteArrayView("ccc"));
    // A close between two frames is a normal end and throws nothing, unlike the cut frames in
    // frameFailures_data().
    QVERIFY(!channel.readFrame(payload));
}

void TestProtocol::largeFrameArrivesWhole() {
    SocketPair pair;
    QByteArray big(5 * 1024 * 1024, '\0');
    // The low byte of i * 7 differs between neighbours and repeats only after 256 bytes; i = 37
    // gives 259, stored as 3. A piece that is lost or shifted by another distance therefore shows
    // up in the comparison.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    bool sent = false;
    // The send has to run beside the read, since it blocks once the socket buffer is full. The
    // flag it sets is read only after join(), so it needs no lock.
    std::thread writer([&] { sent = pair.send(frame(big)); });
    remote::FrameChannel channel(pair.reading.get(), {});
    QByteArrayView payload;
    // Kept and checked after join(): a failing QVERIFY returns from the function, and destroying a
    // thread that was not joined would terminate the program.
    const bool read = channel.readFrame(payload);
    writer.join();
    QVERIFY(sent);
    QVERIFY(read);
    QCOMPARE(payload.size(), big.size());
    QVERIFY(payload == QByteArrayView(big));
}

void TestProtocol::frameFailures_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("peerCloses");
    QTest::addColumn<bool>("connectionError"); // else: a protocol error
    QTest::addColumn<QString>("reason");
    // Only the header is sent and the peer stays open. The refusal must come from the length
    // alone; waiting for the payload would end in a timeout and the wrong kind of error.
    QTest::newRow("length above the limit")
        << QByteArray::fromHex("ffffffff") << false << false << "exceeds the limit";
    // The length is big-endian: 0x00100001 is 1048577, one more than the 1 MiB set in
    // frameFailures().
    QTest::newRow("length just above the limit")
        << QByteArray::fromHex("00100001") << false << false << "exceeds the limit";
    // The first 50 bytes are the 4-byte length and 46 of the 100 payload bytes.
    QTest::newRow("frame cut short")
        << frame(QByteArray(100, 'x')).first(50) << true << true << "in the middle of a frame";
    QTest::newRow("header cut short")
        << QByteArray::fromHex("0000") << true << true << "in the middle of a frame";
    // The same bytes as in the row "frame cut short"; only the peer that stays open turns the
    // failure into a timeout.
    QTest::newRow("slow frame (half sent, peer waits)")
        << frame(QByteArray(100, 'x')).first(50) << false << true << "timed out";
    QTest::newRow("nothing sent (idle deadline)") << QByteArray() << false << true << "timed out";
}

void TestProtocol::frameFailures() {
    QFETCH(QByteArray, sent);
    QFETCH(bool, peerCloses);
    QFETCH(bool, connectionError);
    QFETCH(QString, reason);
    SocketPair pair;
    QVERIFY(pair.send(sent));
    if (peerCloses)
        pair.peer.reset();
    remote::ProtocolLimits limits;
    limits.maxFrameSize = 1024 * 1024;
    // Both deadlines are short because the two timeout rows have to wait one of them out.
    limits.readTimeoutMs = 200;
    limits.idleTimeoutMs = 200;
    remote::FrameChannel channel(pair.reading.get(), limits);
    try {
        QByteArrayView payload;
        channel.readFrame(payload);
        QFAIL("no failure");
    } catch (const remote::ConnectionError& error) {
        QVERIFY2(connectionError, qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    } catch (const remote::ProtocolError& error) {
        QVERIFY2(!connectionError, qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

void TestProtocol::packetRoundTrip() {
    remote::DataPacket packet;
    remote::PacketField key;
    key.name = QStringLiteral("BillNo");
    key.type = remote::FieldType::Integer;
    key.size = 8;
    key.flags = remote::ProviderFlag::InUpdate | remote::ProviderFlag::InWhere |
                remote::ProviderFlag::InKey;
    key.required = true;
    key.originTable = QStringLiteral("t_bill");
    key.originColumn = QStringLiteral("BillNo");
    remote::PacketField made;
    made.name = QStringLiteral("Made");
    made.type = remote::FieldType::DateTime;
    remote::PacketField amount;
    amount.name = QStringLiteral("Amount");
    amount.type = remote::FieldType::Bcd;
    amount.size = 8;
    amount.precision = 10;
    amount.scale = 2;
    remote::PacketField pay;
    pay.name = QStringLiteral("Pay");
    pay.type = remote::FieldType::Currency;
    pay.size = 8;
    packet.fields = {key, made, amount, pay};
    packet.rows = {{qint64(1), QStringLiteral("2008-05-12 14:03:05"), 12.25, 1000.5},
                   {qint64(2), QVariant::fromValue(nullptr), QVariant::fromValue(nullptr),
                    QVariant::fromValue(nullptr)}};
    packet.more = true;

    // Through the wire encoding, as a client receives it.
    const QByteArray encoded = cbor([&](remote::CborWriter& w) { w.variant(toVariant(packet)); });
    remote::CborReader reader(encoded, {});
    const remote::DataPacket back = remote::dataPacketFromVariant(reader.readVariant());
    QCOMPARE(back.fields, packet.fields);
    QCOMPARE(back.rows, packet.rows);
    QCOMPARE(back.more, true);
}

void TestProtocol::deltaRoundTrip() {
    remote::Delta delta;
    remote::PacketField id;
    id.name = QStringLiteral("ID");
    id.type = remote::FieldType::Integer;
    remote::PacketField name;
    name.name = QStringLiteral("Name");
    delta.fields = {id, name};
    // One record of each kind: a change has both sides, an insert no old values and a delete no
    // new ones. The invalid QVariant() in the first marks ID as unchanged.
    delta.records = {
        {remote::UpdateStatus::Modified,
         {qint64(1), QStringLiteral("old")},
         {QVariant(), QStringLiteral("new")}},
        {remote::UpdateStatus::Inserted, {}, {qint64(2), QVariant::fromValue(nullptr)}},
        {remote::UpdateStatus::Deleted, {qint64(3), QStringLiteral("gone")}, {}},
    };
    const QByteArray encoded = cbor([&](remote::CborWriter& w) { w.variant(toVariant(delta)); });
    remote::CborReader reader(encoded, {});
    const remote::Delta back = remote::deltaFromVariant(reader.readVariant());
    QCOMPARE(back.fields, delta.fields);
    // Checked before the loop, which would otherwise index past the end of a shorter list.
    QCOMPARE(back.records.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        QCOMPARE(back.records[i].status, delta.records[i].status);
        QCOMPARE(back.records[i].oldValues, delta.records[i].oldValues);
        QCOMPARE(back.records[i].newValues, delta.records[i].newValues);
    }
    // An unchanged field stays told apart from a field changed to null.
    QVERIFY(!back.records[0].newValues[0].isValid());
    // isNull() is also true for an invalid variant, so isValid() is needed to tell the two apart.
    QVERIFY(back.records[1].newValues[1].isValid() && back.records[1].newValues[1].isNull());
}

void TestProtocol::invalidDelta_data() {
    QTest::addColumn<QVariant>("delta");
    // One correct field, shared by the rows that break a record, so that the field list can't be
    // the reason for their refusal.
    const QVariant fields =
        QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("ID")},
                                 {QStringLiteral("type"), QStringLiteral("integer")}}};
    const auto withRecords = [&](const QVariantList& records) {
        return QVariant(
            QVariantMap{{QStringLiteral("fields"), fields}, {QStringLiteral("records"), records}});
    };
    const QVariant null = QVariant::fromValue(nullptr);
    QTest::newRow("not a map") << QVariant(QVariantList());
    // The record list is empty, which leaves the type name "money" as the only fault.
    QTest::newRow("field of unknown type") << QVariant(
        QVariantMap{{QStringLiteral("fields"),
                     QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("ID")},
                                              {QStringLiteral("type"), QStringLiteral("money")}}}},
                    {QStringLiteral("records"), QVariantList()}});
    // A record is a list of status, old values and new values; this one has a single item.
    QTest::newRow("record not a triple") << withRecords({QVariantList{qint64(1)}});
    QTest::newRow("unknown status") << withRecords({QVariantList{qint64(9), null, null}});
    QTest::newRow("modified without old values")
        << withRecords({QVariantList{qint64(1), null, QVariantList{qint64(1)}}});
    // Two values for the one field ID.
    QTest::newRow("row longer than the fields")
        << withRecords({QVariantList{qint64(2), null, QVariantList{qint64(1), qint64(2)}}});
}

void TestProtocol::invalidDelta() {
    QFETCH(QVariant, delta);
    try {
        remote::deltaFromVariant(delta);
        QFAIL("accepted");
    } catch (const os::Error& error) {
        // The prefix is the same whichever check refused the delta, so the rows need no column for
        // the reason.
        QVERIFY2(error.message().startsWith(QLatin1String("Invalid delta: ")),
                 qPrintable(error.message()));
    }
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_remote_protocol.moc"
