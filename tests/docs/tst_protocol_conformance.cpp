// The protocol as docs/protocol.md and docs/appserver.md describe it, spoken by a client that knows
// nothing but those documents: frames of a 4-byte big-endian length and a CBOR map, written and
// read here with Qt's own CBOR classes (or byte by byte where the documents say what a broken
// message does), sent through the real sconn to the real server program over a fresh database.
// Every row is one connection: the requests in order, and for each the answer the documents
// promise. A document example that stops working, or a server that stops keeping a documented
// promise, fails here.
#include "child_processes.h"
#include "engine/tsql/script.h"
#include "engine_fixture.h"
#include "file_helpers.h"
#include "os/system_root.h"
#include "sconn_process.h"
#include "state/config.h"
#include "test_support.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QTest>
#include <QtEndian>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace test_support;

namespace {

// The codes are 64-bit so that they compare as the unsigned numbers the answers carry: 0x8000FFFF
// is 2147549183 here, while a 32-bit signed integer would make it negative and equal to no such
// answer.
constexpr qint64 kMethodFailed = 0x8000FFFF;
constexpr qint64 kUnknownName = 0x80020006;
constexpr qint64 kUnknownDispid = 0x80020003;
constexpr qint64 kWrongCount = 0x8002000E;
constexpr qint64 kWrongType = 0x80020005;
constexpr qint64 kNotRegistered = 0x80040154;
constexpr qint64 kProtocol = 0x80004005;
const QString kProgId = QStringLiteral("Halvex_Server.HalvexServer");

// One request and what must come back: every key of `expected` with an equal value (maps are
// compared by the keys they name, so "..." of the documents is left out; a text ending in "*"
// matches every text that begins with the rest). `closes`: the connection ends after the answer.
// `streamed`: rows come in `part` answers before the result; they are compared as the documents
// say a client reads them, the parts' rows followed by the result's.
struct Exchange {
    // Only the CBOR message, without its length; WireClient::send puts the four length bytes in
    // front.
    QByteArray payload;
    QCborValue expected;
    bool closes = false;
    bool streamed = false;
};
using Exchanges = QList<Exchange>;

// CBOR written by hand, for what QCborValue cannot write: a key twice, a key that is not text,
// bytes that are not UTF-8, integers beyond 64 bits signed.
QByteArray head(quint8 major, quint64 n) {
    // The initial byte holds the major type in its upper three bits and the value, or a mark for
    // its size, in the lower five. For example head(3, 5) is 65, the start of a five-byte text,
    // and head(0, 300) is 19 01 2c.
    QByteArray out;
    // `extra` fills the low five bits of the initial byte and `bytes` says how many bytes of n
    // follow, the most significant first. With 0 the loop does not run and the value is in the
    // initial byte alone.
    const auto put = [&](quint8 extra, int bytes) {
        out.append(char((major << 5) | extra));
        for (int i = bytes - 1; i >= 0; --i)
            out.append(char((n >> (8 * i)) & 0xff));
    };
    // The shortest form that holds n is chosen: below 24 the value itself, otherwise the marks 24
    // to 27 for 1, 2, 4 or 8 following bytes.
    if (n < 24)
        put(quint8(n), 0);
    else if (n <= 0xff)
        put(24, 1);
    else if (n <= 0xffff)
        put(25, 2);
    else if (n <= 0xffffffffULL)
        put(26, 4);
    else
        put(27, 8);
    return out;
}
// The length counts bytes, not characters, and the bytes are copied unchecked, which is what lets
// a row send text that is not valid UTF-8.
QByteArray text(const QByteArray& utf8) {
    return head(3, quint64(utf8.size())) + utf8;
}
// The items are already encoded and alternate between key and value. The number of pairs is half
// the number of items, so a key and its value have to be two separate items. Nothing is sorted or
// merged, so a key given twice is sent twice.
QByteArray map(const QList<QByteArray>& keysAndValues) {
    return head(5, quint64(keysAndValues.size() / 2)) + keysAndValues.join();
}
QByteArray array(const QList<QByteArray>& items) {
    return head(4, quint64(items.size())) + items.join();
}
QByteArray encoded(const QCborValue& value) {
    return value.toCbor();
}
// CBOR's one-byte null.
const QByteArray kNull = QByteArray::fromHex("f6");

// {"v": 1, "type": "call", "id": id, "method": method, "args": args}, in that order.
QByteArray rawCall(quint64 id, const QByteArray& method, const QByteArray& args) {
    // `method` and `args` are inserted as encoded bytes, so a row can place a value of any kind
    // there, such as a text where the array of arguments belongs.
    return map({text("v"), head(0, 1), text("type"), text("call"), text("id"), head(0, id),
                text("method"), method, text("args"), args});
}

QByteArray request(const QString& type, quint64 id, const QCborMap& more = {}) {
    // The common keys are inserted after those of `more` and replace any of the same name, so
    // `more` cannot change the version, type or id.
    QCborMap message = more;
    message.insert(QStringLiteral("v"), 1);
    message.insert(QStringLiteral("type"), type);
    message.insert(QStringLiteral("id"), qint64(id));
    return encoded(message);
}
// The method is a CBOR value rather than a string because a call may name it by text or by its
// integer DISPID.
QByteArray call(quint64 id, const QCborValue& method, const QCborArray& args) {
    return request(QStringLiteral("call"), id,
                   {{QStringLiteral("method"), method}, {QStringLiteral("args"), args}});
}

// The id has to be that of the request, since the comparison includes it. Callers add an `out` map
// to the returned value when a method has out parameters to check.
QCborMap result(quint64 id, const QCborValue& value) {
    return {{QStringLiteral("v"), 1},
            {QStringLiteral("type"), QStringLiteral("result")},
            {QStringLiteral("id"), qint64(id)},
            {QStringLiteral("result"), value}};
}
// Without a message the key is left out of the expected map, so matches() accepts whatever text
// the server sends with the code.
QCborMap error(quint64 id, qint64 code, const QString& message = {}) {
    QCborMap answer{{QStringLiteral("v"), 1},
                    {QStringLiteral("type"), QStringLiteral("error")},
                    {QStringLiteral("id"), qint64(id)},
                    {QStringLiteral("code"), code}};
    if (!message.isEmpty())
        answer.insert(QStringLiteral("message"), message);
    return answer;
}

// The documents' own open example, byte for byte, and its answer.
const QByteArray kOpenFrame =
    QByteArray::fromHex("00000034a46176016474797065646f70656e62696401"
                        "65636c617373781a48616c7665785f5365727665722e48616c76657853657276657"
                        "2");
// The example's first four bytes are cut off because send() writes the length itself: 0x34
// announces 52 bytes, which is the size of the rest, so the wire carries the same frame again. The
// request in it has id 1, and the expected answer repeats that.
Exchange opened() {
    return {kOpenFrame.mid(4),
            result(1, QCborMap{{QStringLiteral("class"), kProgId},
                               {QStringLiteral("clsid"),
                                QStringLiteral("{87200601-0596-4A4D-9735-E98E6E79CEC4}")}})};
}

// Arguments go by position: provider, count, options, statement, then the two in-out values that
// come back in `out` as Params and OwnerData. In the rows below a count of -1 fetches all
// remaining rows and 0 fetches none.
QCborArray getRecords(const QString& provider, qint64 count, qint64 options, const QString& sql,
                      const QCborValue& params = QCborValue(nullptr)) {
    return {provider, count, options, sql, params, QCborValue(nullptr)};
}

// The fields of t_bill as AS_GetRecords describes them, for the deltas sent back.
QCborArray billFields() {
    // Values in a delta's record stand in the order of these fields, so the order here must agree
    // with the rows that are sent. `names` and `types` are paired by index and have to stay
    // equally long.
    QCborArray fields;
    const QStringList names{u"BillID"_qs,    u"BillCode"_qs, u"BillName"_qs,
                            u"BillGroup"_qs, u"SortNo"_qs,   u"Memo"_qs};
    const QStringList types{u"integer"_qs, u"text"_qs,    u"text"_qs,
                            u"text"_qs,    u"integer"_qs, u"text"_qs};
    for (qsizetype i = 0; i < names.size(); ++i)
        fields.append(QCborMap{{u"name"_qs, names[i]},
                               {u"type"_qs, types[i]},
                               {u"flags"_qs, i == 0 ? 7 : 3},
                               {u"table"_qs, u"t_bill"_qs},
                               {u"column"_qs, names[i]}});
    return fields;
}

// Compares recursively and, on a mismatch, builds the path to it in `where` from the inside out.
// If rows [[2]] come where [[1]] is expected, the leaf writes "2 is not 1" and each level puts its
// key or index in front: "result.rows.0.0.2 is not 1".
bool matches(const QCborValue& actual, const QCborValue& expected, QString& where) {
    if (expected.isMap()) {
        // Only the expected keys are visited, so extra keys in the answer do not matter. An empty
        // expected map visits none and accepts any value, which argumentDecoding uses where the
        // content of `result` is not the point.
        const QCborMap want = expected.toMap();
        for (auto it = want.begin(); it != want.end(); ++it) {
            const QString key = it.key().toString();
            // The comma operator sets `where` first and then makes false the returned value; the
            // same form is used in the returns below.
            if (!actual.isMap() || !actual.toMap().contains(it.key()))
                return where = u"no key "_qs + key, false;
            if (!matches(actual.toMap().value(it.key()), it.value(), where))
                return where = key + u"."_qs + where, false;
        }
        return true;
    }
    if (expected.isArray()) {
        // Unlike maps, arrays must have the same length, so a missing or surplus row is a mismatch
        // even if all others agree.
        const QCborArray want = expected.toArray();
        if (!actual.isArray() || actual.toArray().size() != want.size())
            return where = u"array length"_qs, false;
        for (qsizetype i = 0; i < want.size(); ++i)
            if (!matches(actual.toArray().at(i), want.at(i), where))
                return where = QString::number(i) + u"."_qs + where, false;
        return true;
    }
    // chopped(1) removes the star, so "Invalid delta: *" accepts any text beginning with "Invalid
    // delta: ". Because of this an expected text that really ends in a star cannot be compared
    // exactly.
    if (expected.isString() && expected.toString().endsWith(u'*')) {
        const QString prefix = expected.toString().chopped(1);
        if (actual.isString() && actual.toString().startsWith(prefix))
            return true;
    } else if (actual == expected) {
        // The equality includes the type: the text "1" that GenSER returns does not equal the
        // integer 1, and null does not equal an empty text.
        return true;
    }
    where = actual.toDiagnosticNotation() + u" is not "_qs + expected.toDiagnosticNotation();
    return false;
}

// A TCP client of the documented frames.
class WireClient {
public:
    // A failure here is not reported but leaves connected_ false, so the caller has to check
    // connected() before sending. SOCK_CLOEXEC keeps programs started by this process from
    // inheriting the socket and so holding the connection open after the client closes it.
    explicit WireClient(quint16 port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Without TCP_NODELAY a small frame could be held back until earlier data is acknowledged.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~WireClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns the descriptor; a copy would close the same one a second time.
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool connected() const { return connected_; }

    bool send(const QByteArray& payload) {
        // The length covers the payload alone, not its own four bytes, and is big-endian: 52 bytes
        // of payload give 00 00 00 34.
        QByteArray frame(4, '\0');
        qToBigEndian(quint32(payload.size()), frame.data());
        frame += payload;
        // Header and payload go out in one call, and a partial write counts as failure.
        // MSG_NOSIGNAL turns a write to a connection that the server has closed into a false
        // result instead of a SIGPIPE that would end the test program.
        return ::send(fd_, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) == frame.size();
    }

    // The next answer; an invalid value when the connection closed (or nothing came in 20 s).
    QCborValue receive() {
        // The length has to be read completely before the payload, because it says how many bytes
        // belong to this answer.
        QByteArray length;
        if (!read(length, 4))
            return {};
        QByteArray payload;
        if (!read(payload, qFromBigEndian<quint32>(length.constData())))
            return {};
        return QCborValue::fromCbor(payload);
    }

private:
    // TCP delivers a stream, so one frame may arrive in several pieces and the loop goes on until
    // `count` bytes are there. A payload of 100000 bytes needs at least two rounds with this
    // buffer. The 20 s limit applies to each wait, not to the whole read.
    bool read(QByteArray& into, qsizetype count) {
        while (into.size() < count) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, 20000) <= 0)
                return false;
            char buffer[65536];
            // Never asks for more than is still missing, so the bytes of a following answer stay
            // in the socket for the next receive().
            const ssize_t got =
                ::recv(fd_, buffer, size_t(std::min<qsizetype>(count - into.size(), 65536)), 0);
            // Zero means that the other side closed the connection, a negative value that the read
            // failed; in both cases the frame cannot be completed.
            if (got <= 0)
                return false;
            into.append(buffer, got);
        }
        return true;
    }

    int fd_;
    bool connected_ = false;
};

// The final answer to a request, with the rows of the parts before it put in front of its own.
QCborValue answerWithParts(WireClient& client, int& parts) {
    // `parts` is counted up from what the caller passes, so it has to start at 0. Parts carry
    // their rows at the top level of the message, the final answer inside `result`. If parts bring
    // rows 1, 2 and then 3, and the final answer brings 4, the returned answer holds 1, 2, 3, 4.
    QCborArray rows;
    for (;;) {
        QCborValue answer = client.receive();
        const QCborMap message = answer.toMap();
        // A closed connection ends the loop too: the invalid value becomes an empty map, whose
        // type is not "part", and matches() then reports the missing key.
        if (message.value(u"type"_qs).toString() != u"part"_qs) {
            if (parts == 0)
                return answer;
            QCborMap packet = message.value(u"result"_qs).toMap();
            for (const QCborValue row : packet.value(u"rows"_qs).toArray())
                rows.append(row);
            // Replaces the last rows with the complete list; the other keys of the packet and of
            // the message, such as `more`, `id` and `out`, stay as the server sent them.
            packet.insert(u"rows"_qs, rows);
            QCborMap whole = message;
            whole.insert(u"result"_qs, packet);
            return whole;
        }
        ++parts;
        for (const QCborValue row : message.value(u"rows"_qs).toArray())
            rows.append(row);
    }
}

} // namespace

// QTest stores column values as QVariant, which needs the type to be known to the meta-type
// system. The declaration must stand outside the unnamed namespace, before addColumn and QFETCH
// use the type.
Q_DECLARE_METATYPE(Exchanges)

class TestProtocolConformance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void documentedExamples_data();
    void documentedExamples();
    void errorsCarryTheRequestsId_data();
    void errorsCarryTheRequestsId();
    void argumentDecoding_data();
    void argumentDecoding();
    void providerCursor_data();
    void providerCursor();
    void valuesInTheFormOfTheirType_data();
    void valuesInTheFormOfTheirType();

private:
    void addColumns() const;
    void runExchanges();

    // Held by pointer so that its lifetime follows the test: initTestCase creates it and
    // cleanupTestCase removes it after the processes that use it are stopped.
    std::unique_ptr<EngineFixture> engine_;
    QTemporaryDir programDir_;
    remote_test::SconnProcess sconn_;
};

void TestProtocolConformance::initTestCase() {
    engine_ = std::make_unique<EngineFixture>();
    QVERIFY(engine_->isValid());
    QVERIFY(programDir_.isValid());
    QVERIFY(writeFile(os::SystemRoot::installSettingsFile(),
                      "[Install]\nSocketReadTimeout=2\nSocketStartTimeout=20\n"));
    // A fresh installation's database, made from the schema that the installation uses.
    QFile schema(QStringLiteral(SEED_SCHEMA));
    QVERIFY(schema.open(QIODevice::ReadOnly));
    EngineFixture::execute(QStringLiteral("master"),
                           QStringLiteral("CREATE DATABASE Orsel_Person"));
    // The schema is SQL Server's dialect, translated as the build's seed-backup translates it.
    const tsql::TranslatedScript seed = tsql::translateScript(
        QString::fromUtf8(schema.readAll()), tsql::Schema(), tsql::TargetEngine::Sqlite);
    EngineFixture::execute(QStringLiteral("Orsel_Person"), seed.statements.join(u";\n"_qs));
    // The rows that the exchanges change, kept to start every row from.
    EngineFixture::execute(QStringLiteral("Orsel_Person"),
                           QStringLiteral("CREATE TABLE seed_bill AS SELECT * FROM t_bill;"
                                          "CREATE TABLE seed_param AS SELECT * FROM t_param"));
    Config(programDir_.path(), os::InstallSettings(), os::DataProtection())
        .write(Config::kConnStr, EngineFixture::connectionString(QStringLiteral("Orsel_Person")));
    qputenv("HALVEX_PROGRAM_FOLDER", QFile::encodeName(programDir_.path()));
    QCOMPARE(QProcess::execute(QStringLiteral(SERVER_PROGRAM), {QStringLiteral("-regserver")}), 0);
    QVERIFY(sconn_.start(QStringLiteral(SCONN_PROGRAM),
                         programDir_.filePath(QStringLiteral("sconn.log"))));
}

// Every row starts from the data of a fresh installation.
void TestProtocolConformance::init() {
    // QTest calls this before each data row, not just before each test function. Rows depend on
    // it: one empties t_bill and fills it with 4000 records, while others expect the BillIDs 1 to
    // 6. t_log is only emptied, which lets every datetime row insert LogID 1 again.
    EngineFixture::execute(
        QStringLiteral("Orsel_Person"),
        QStringLiteral("DELETE FROM t_bill; INSERT INTO t_bill SELECT * FROM seed_bill;"
                       "DELETE FROM t_param; INSERT INTO t_param SELECT * FROM seed_param;"
                       "DELETE FROM t_log"));
}

void TestProtocolConformance::cleanupTestCase() {
    // sconn stops first, so that it starts no further process while the remaining ones are being
    // ended.
    sconn_.stop();
    // Process ids are read from `pids` in the program folder, one to a line, and those still alive
    // are killed, so that none is left using the engine when it is removed below.
    for (const QString& line : fileText(programDir_.filePath(QStringLiteral("pids"))).split(u'\n'))
        if (!line.isEmpty() && processAlive(line.toLongLong()))
            ::kill(static_cast<pid_t>(line.toLongLong()), SIGKILL);
    engine_.reset();
}

void TestProtocolConformance::addColumns() const {
    // The column's name must equal the variable in QFETCH in runExchanges, which looks it up by
    // that text.
    QTest::addColumn<Exchanges>("exchanges");
}

void TestProtocolConformance::runExchanges() {
    // All requests of a row share one connection, since an open class and a provider's cursor last
    // from one request to the next. Each answer is read to its end before the next request goes
    // out. The first failed check leaves the function, and the client's destructor closes the
    // connection.
    QFETCH(Exchanges, exchanges);
    WireClient client(sconn_.port());
    QVERIFY(client.connected());
    for (qsizetype i = 0; i < exchanges.size(); ++i) {
        const Exchange& exchange = exchanges[i];
        QVERIFY(client.send(exchange.payload));
        int parts = 0;
        const QCborValue answer = answerWithParts(client, parts);
        // A streamed row must really have used parts; otherwise a server that sent everything in a
        // single answer would pass, because the joined rows look the same.
        QVERIFY2(!exchange.streamed || parts > 0, "no rows came in parts");
        QString where;
        // The two texts go into one arg() call so that both markers are replaced together; a "%1"
        // inside an answer is then not taken for a marker.
        QVERIFY2(matches(answer, exchange.expected, where),
                 qPrintable(QStringLiteral("request %1: %2 in %3")
                                .arg(i)
                                .arg(where, answer.toDiagnosticNotation())));
        // After a close receive() gives an invalid value, while any further answer would be a map.
        if (exchange.closes)
            QVERIFY2(!client.receive().isMap(), "the connection goes on");
    }
}

void TestProtocolConformance::documentedExamples_data() {
    addColumns();
    const QByteArray genSerFrame =
        QByteArray::fromHex("0000002fa561760164747970656463616c6c62696402666d6574686f"
                            "646647656e53455264617267738168506572736f6e4944");
    QTest::newRow("open, by the frame in hex") << Exchanges{opened()};
    QTest::newRow("GenSER by name in hex, then by DISPID")
        << Exchanges{opened(),
                     {genSerFrame.mid(4), result(2, u"1"_qs)},
                     {call(3, 2, {u"PersonID"_qs}), result(3, u"2"_qs)}};
    QTest::newRow("GenSER of a counter that does not exist")
        << Exchanges{opened(), {call(2, u"GenSER"_qs, {u"NoSuchCounter"_qs}), result(2, u"-1"_qs)}};
    // The ids need not follow one another: after the open with id 1 this request uses 4, and the
    // answer must repeat it. A statement of just a blank counts as empty.
    QCborMap failed = error(4, kMethodFailed, u"The statement is empty."_qs);
    failed.insert(u"source"_qs, kProgId);
    QTest::newRow("a method that fails")
        << Exchanges{opened(),
                     {call(4, u"AS_Execute"_qs,
                           {u"dspLimitBill"_qs, u" "_qs, QCborValue(nullptr), QCborValue(nullptr)}),
                      failed}};
    // Only one of the six forms is asked for, so `more` is true and RecsOut is 1. Both in-out
    // values are sent as null and come back as null.
    const QCborArray firstBill{1,  u"Person"_qs,       u"人员档案"_qs, u"人事管理"_qs,
                               10, QCborValue(nullptr)};
    QCborMap records = result(5, QCborMap{{u"more"_qs, true}, {u"rows"_qs, QCborArray{firstBill}}});
    records.insert(u"out"_qs, QCborMap{{u"RecsOut"_qs, 1},
                                       {u"Params"_qs, QCborValue(nullptr)},
                                       {u"OwnerData"_qs, QCborValue(nullptr)}});
    QTest::newRow("a provider call with out parameters") << Exchanges{
        opened(),
        {call(5, u"AS_GetRecords"_qs, getRecords(u"dspLimitBill"_qs, 1, 0, {})), records}};
    QTest::newRow("the Python example") << Exchanges{
        opened(), {call(2, u"GetServerStat"_qs, {QString()}), result(2, u"islogin"_qs)}};
    // Compared by the keys named here, so a description with further keys still matches.
    QTest::newRow("type information") << Exchanges{
        opened(),
        {request(u"typeinfo"_qs, 6),
         result(6,
                QCborMap{{u"name"_qs, u"Halvex_Server"_qs},
                         {u"libid"_qs, u"{81200601-0580-4FA4-9B16-E3EE8CEE7AED}"_qs},
                         {u"version"_qs, u"1.0"_qs},
                         {u"lcid"_qs, 1033},
                         {u"coclass"_qs,
                          QCborMap{{u"name"_qs, u"HalvexServer"_qs},
                                   {u"clsid"_qs, u"{87200601-0596-4A4D-9735-E98E6E79CEC4}"_qs},
                                   {u"progid"_qs, kProgId},
                                   {u"flags"_qs, 2}}},
                         {u"interface"_qs,
                          QCborMap{{u"name"_qs, u"IHalvexServer"_qs},
                                   {u"iid"_qs, u"{88200601-0583-4F6F-9A68-336083D1EE90}"_qs},
                                   {u"flags"_qs, 4416},
                                   {u"base"_qs,
                                    QCborMap{{u"name"_qs, u"IAppServer"_qs},
                                             {u"iid"_qs,
                                              u"{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}"_qs}}}}}})}};
    // Params and OwnerData must come back as they were sent, 7 as an integer and "mine" as text,
    // next to a null result.
    QCborMap executed = result(3, QCborValue(nullptr));
    executed.insert(u"out"_qs, QCborMap{{u"Params"_qs, 7}, {u"OwnerData"_qs, u"mine"_qs}});
    QTest::newRow("calls by the documented DISPIDs") << Exchanges{
        opened(),
        {call(2, 3, {QString()}), result(2, u"islogin"_qs)},
        {call(3, 20000006,
              {u"dspLimitBill"_qs, u"update t_bill set BillName = 'x'"_qs, 7, u"mine"_qs}),
         executed}};
    // These failures concern the call and not the message, so the connection stays open and each
    // next request is still answered. The last request shows that names are matched without regard
    // to case and that the integer 5 is accepted for a text parameter, while GenSER refuses an
    // array.
    QTest::newRow("method calls that fail and go on") << Exchanges{
        opened(),
        {call(2, u"NoSuchMethod"_qs, {}), error(2, kUnknownName)},
        {call(3, 77, {}), error(3, kUnknownDispid)},
        {call(4, u"GenSER"_qs, {}), error(4, kWrongCount)},
        {call(5, u"GenSER"_qs, QCborArray{QCborValue(QCborArray{1})}), error(5, kWrongType)},
        {call(6, u"getserverstat"_qs, {5}), result(6, u"islogin"_qs)}};
}

void TestProtocolConformance::documentedExamples() {
    runExchanges();
}

void TestProtocolConformance::errorsCarryTheRequestsId_data() {
    addColumns();
    // Builds only the expected half, an error with this id after which the connection ends; the
    // payload stays empty until `with` fills it in.
    const auto refused = [](quint64 id, qint64 code = kProtocol) {
        return Exchange{{}, error(id, code), true};
    };
    // Takes the exchange by value, so the payload is set in a copy that is then returned.
    const auto with = [](Exchange e, const QByteArray& payload) {
        e.payload = payload;
        return e;
    };
    const QByteArray v1 = text("v") + head(0, 1);
    QTest::newRow("unknown type") << Exchanges{opened(),
                                               with(refused(7), request(u"nonsense"_qs, 7))};
    QTest::newRow("wrong version")
        << Exchanges{opened(), with(refused(8), map({text("v"), head(0, 2), text("type"),
                                                     text("typeinfo"), text("id"), head(0, 8)}))};
    QTest::newRow("no version") << Exchanges{
        opened(), with(refused(9), map({text("type"), text("typeinfo"), text("id"), head(0, 9)}))};
    // There is no opened() in front, since the missing open is what has to be refused.
    QTest::newRow("a call before open")
        << Exchanges{with(refused(10), call(10, u"GetServerStat"_qs, {QString()}))};
    QTest::newRow("args that is not an array")
        << Exchanges{opened(), with(refused(11), rawCall(11, text("GenSER"), text("PersonID")))};
    // f5 is CBOR's true, which is neither a name nor a number.
    QTest::newRow("method neither text nor DISPID") << Exchanges{
        opened(), with(refused(12), rawCall(12, QByteArray::fromHex("f5"), array({})))};
    QTest::newRow("class that is not text")
        << Exchanges{with(refused(13), request(u"open"_qs, 13, {{u"class"_qs, 5}}))};
    QTest::newRow("empty class name") << Exchanges{
        with(refused(14, kNotRegistered), request(u"open"_qs, 14, {{u"class"_qs, ""}}))};
    QTest::newRow("class not registered") << Exchanges{with(
        refused(15, kNotRegistered), request(u"open"_qs, 15, {{u"class"_qs, u"Nobody.Class"_qs}}))};
    QTest::newRow("second open") << Exchanges{
        opened(), with(refused(16), request(u"open"_qs, 16, {{u"class"_qs, kProgId}}))};
    QTest::newRow("class that is not UTF-8")
        << Exchanges{with(refused(17), map({v1, text("type"), text("open"), text("id"), head(0, 17),
                                            text("class"), text("Halvex\xff")}))};
    // The bytes ed a0 80 would encode U+D800, half of a surrogate pair, which UTF-8 does not
    // allow. The request has to be refused as a broken message rather than fail as an unknown
    // method.
    QTest::newRow("method name with an encoded surrogate") << Exchanges{
        opened(),
        with(refused(18), rawCall(18, text("Gen\xed\xa0\x80SER"), array({text("PersonID")})))};
    // c0 af is an overlong form of the slash and invalid in UTF-8, so the argument must not reach
    // GenSER in some repaired form.
    QTest::newRow("GenSER argument that is not UTF-8") << Exchanges{
        opened(),
        with(refused(19), rawCall(19, text("GenSER"), array({text("Person\xc0\xafID")})))};
    QTest::newRow("no id") << Exchanges{
        opened(), with(refused(0), map({v1, text("type"), text("typeinfo")}))};
    QTest::newRow("an id that is not unsigned") << Exchanges{
        opened(),
        with(refused(0), map({v1, text("type"), text("typeinfo"), text("id"), text("20")}))};
}

void TestProtocolConformance::errorsCarryTheRequestsId() {
    runExchanges();
}

void TestProtocolConformance::argumentDecoding_data() {
    addColumns();
    // AS_GetRecords with `Params` (an in-out variant) as given, which comes back in `out`.
    const auto withParams = [](quint64 id, const QByteArray& params) {
        // The count of 0 asks for no rows, which leaves the round trip of Params as the thing
        // observed.
        return rawCall(
            id, text("AS_GetRecords"),
            array({text("dspLimitBill"), head(0, 0), head(0, 0), text(""), params, kNull}));
    };
    const auto paramsBack = [](quint64 id, const QCborValue& params) {
        // The empty map accepts any result, so only the Params value in `out` is compared.
        QCborMap answer = result(id, QCborMap{});
        answer.insert(u"out"_qs, QCborMap{{u"Params"_qs, params}});
        return answer;
    };
    const auto nested = [](int levels) {
        // Wraps the integer 1 in as many arrays as asked: nested(2) is [[1]].
        QByteArray value = head(0, 1);
        for (int i = 0; i < levels; ++i)
            value = array({value});
        return value;
    };
    // The same 30 arrays as nested(30), as a value for the comparison; the two counts have to
    // change together.
    QCborValue deepest = 1;
    for (int i = 0; i < 30; ++i)
        deepest = QCborArray{deepest};
    // Written by hand because a QCborMap keeps one value for each key.
    const QByteArray twoKeys = map({text("a"), head(0, 1), text("a"), head(0, 2)});

    QTest::newRow("a key twice: the last counts")
        << Exchanges{opened(), {withParams(2, twoKeys), paramsBack(2, QCborMap{{u"a"_qs, 2}})}};
    QTest::newRow("a key that is not text") << Exchanges{
        opened(), {withParams(3, map({head(0, 1), head(0, 2)})), error(3, kProtocol), true}};
    // The value is 18446744073709551615, which a QCborValue cannot hold as its integers are
    // signed. The row therefore checks only that the call succeeds, not what comes back in Params.
    QTest::newRow("largest unsigned integer")
        << Exchanges{opened(), {withParams(4, head(0, ~0ULL)), result(4, QCborMap{})}};
    // CBOR stores a negative number as -1 - n. With n = 2^63 - 1 this gives -2^63, the least value
    // of a qint64, which still has to come back exactly.
    QTest::newRow("smallest negative integer")
        << Exchanges{opened(),
                     {withParams(5, head(1, 0x7fffffffffffffffULL)),
                      paramsBack(5, std::numeric_limits<qint64>::min())}};
    // One step further: n = 2^63 stands for -2^63 - 1, which no longer fits 64 bits signed, so the
    // message is refused and the connection ends.
    QTest::newRow("negative integer below the range") << Exchanges{
        opened(), {withParams(6, head(1, 0x8000000000000000ULL)), error(6, kProtocol), true}};
    QTest::newRow("30 levels inside args")
        << Exchanges{opened(), {withParams(7, nested(30)), paramsBack(7, deepest)}};
    // Together with the row above this fixes the limit from both sides: 30 arrays are accepted and
    // one more is refused.
    QTest::newRow("31 levels inside args")
        << Exchanges{opened(), {withParams(8, nested(31)), error(8, kProtocol), true}};
}

void TestProtocolConformance::argumentDecoding() {
    runExchanges();
}

void TestProtocolConformance::providerCursor_data() {
    addColumns();
    const QString all = u"select BillID from t_bill order by BillID"_qs;
    const auto rows = [](quint64 id, const QList<qint64>& ids, bool more) {
        QCborArray list;
        for (const qint64 v : ids)
            list.append(QCborArray{v});
        QCborMap answer = result(id, QCborMap{{u"more"_qs, more}, {u"rows"_qs, list}});
        answer.insert(u"out"_qs, QCborMap{{u"RecsOut"_qs, ids.size()}});
        return answer;
    };
    const auto get = [&](quint64 id, qint64 count, qint64 options, const QString& sql) {
        return call(id, u"AS_GetRecords"_qs, getRecords(u"dspLimitBill"_qs, count, options, sql));
    };
    // Over the six forms of a fresh installation.
    QTest::newRow("rows in steps, then the end")
        << Exchanges{opened(),
                     {get(3, 2, 0, all), rows(3, {1, 2}, true)},
                     {get(4, 0, 0, {}), rows(4, {}, true)},
                     {get(5, 5, 0, {}), rows(5, {3, 4, 5, 6}, false)}};
    QTest::newRow("after the last row the statement starts again")
        << Exchanges{opened(),
                     {get(3, -1, 0, all), rows(3, {1, 2, 3, 4, 5, 6}, false)},
                     {get(4, 0, 0, all), rows(4, {}, true)},
                     {get(5, 1, 0, all), rows(5, {1}, true)}};
    QTest::newRow("reset with the statement sent again")
        << Exchanges{opened(),
                     {get(3, 2, 0, all), rows(3, {1, 2}, true)},
                     {get(4, 1, 2, all), rows(4, {1}, true)}};
    QCborArray many;
    for (int i = 1; i <= 4000; ++i)
        many.append(QCborArray{i, QString::number(i), u"%1"_qs.arg(i, 100, 10, QChar(u'0')),
                               QCborValue(nullptr), 0, QCborValue(nullptr)});
    QCborMap streamed = result(3, QCborMap{{u"more"_qs, false}, {u"rows"_qs, many}});
    streamed.insert(u"out"_qs, QCborMap{{u"RecsOut"_qs, 4000}});
    // The digits 0 to 9 as a table, whose four copies number 4000 rows.
    QString digits = u"(select 0 as d"_qs;
    for (int d = 1; d <= 9; ++d)
        digits += u" union all select "_qs + QString::number(d);
    digits += u')';
    QTest::newRow("a large packet in parts") << Exchanges{
        opened(),
        {call(1, u"DOSQL"_qs, {u"delete from t_bill"_qs}), result(1, QString())},
        {call(2, u"DOSQL"_qs,
              {u"insert into t_bill (BillID, BillCode, BillName) select n, cast(n "
               "as varchar(10)), right(replicate('0', 100) + cast(n as varchar(10)), "
               "100) from (select a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 1 as n "
               "from "_qs +
               digits + u" a cross join "_qs + digits + u" b cross join "_qs + digits +
               u" c cross join "_qs + digits + u" e) x where n <= 4000 order by n"_qs}),
         result(2, QString())},
        {get(3, -1, 0, {}), streamed, false, true}};
    QTest::newRow("an empty statement fails on every path") << Exchanges{
        opened(),
        {call(2, u"AS_Execute"_qs,
              {u"dspUser"_qs, QString(), QCborValue(nullptr), QCborValue(nullptr)}),
         error(2, kMethodFailed, u"The statement is empty."_qs)},
        {get(3, -1, 0, u"-- nothing"_qs), error(3, kMethodFailed, u"The statement is empty."_qs)},
        {call(4, u"DOSQL"_qs, {QString()}), result(4, u"The statement is empty."_qs)},
        {call(5, u"AS_GetRecords"_qs, getRecords(u"dspUser"_qs, -1, 2, {})),
         error(5, kMethodFailed, u"The statement is empty."_qs)}};
    QTest::newRow("a delta that is not one") << Exchanges{
        opened(),
        {call(2, u"AS_ApplyUpdates"_qs, {u"dspLimitBill"_qs, u"x"_qs, 0, QCborValue(nullptr)}),
         error(2, kMethodFailed, u"Invalid delta: *"_qs)},
        {call(3, u"GetServerStat"_qs, {QString()}), result(3, u"islogin"_qs)}};
}

void TestProtocolConformance::providerCursor() {
    runExchanges();
}

void TestProtocolConformance::valuesInTheFormOfTheirType_data() {
    addColumns();
    const auto store = [](quint64 id, const QString& time) {
        return Exchange{
            call(id, u"DOSQL"_qs,
                 {u"insert into t_log (LogTime, Action) values ("_qs + time + u", 'first')"_qs}),
            result(id, QString())};
    };
    const auto served = [](quint64 id, const QCborValue& time) {
        return result(id, QCborMap{{u"rows"_qs, QCborArray{QCborArray{u"first"_qs, time}}}});
    };
    const QCborArray get =
        getRecords(u"dspTemp"_qs, -1, 0, u"select Action, LogTime from t_log"_qs);
    QTest::newRow("datetime stored with T")
        << Exchanges{opened(),
                     store(2, u"'2024-05-12T14:03:05'"_qs),
                     {call(3, u"AS_GetRecords"_qs, get), served(3, u"2024-05-12 14:03:05"_qs)}};
    QTest::newRow("datetime stored as a date")
        << Exchanges{opened(),
                     store(2, u"'2024-05-12'"_qs),
                     {call(3, u"AS_GetRecords"_qs, get), served(3, u"2024-05-12 00:00:00"_qs)}};
    QTest::newRow("datetime with milliseconds")
        << Exchanges{opened(),
                     store(2, u"'2024-05-12 14:03:05.250'"_qs),
                     {call(3, u"AS_GetRecords"_qs, get), served(3, u"2024-05-12 14:03:05.250"_qs)}};
    // SQL Server reads a number as days and their fraction since 1900-01-01.
    QTest::newRow("datetime given as a number of days")
        << Exchanges{opened(),
                     store(2, u"45424.5"_qs),
                     {call(3, u"AS_GetRecords"_qs, get), served(3, u"2024-05-14 12:00:00"_qs)}};

    // An insertion whose key is taken: its error shows the row that holds the key.
    const QCborArray row{1, u"B9"_qs, u"ninth"_qs, QCborValue(nullptr), 0, QCborValue(nullptr)};
    const QCborMap delta{{u"fields"_qs, billFields()},
                         {u"records"_qs, QCborArray{QCborArray{2, QCborValue(nullptr), row}}}};
    QCborMap failed = result(
        3,
        QCborArray{QCborMap{{u"record"_qs, 0},
                            {u"current"_qs, QCborArray{1, u"Person"_qs, u"人员档案"_qs,
                                                       u"人事管理"_qs, 10, QCborValue(nullptr)}}}});
    failed.insert(u"out"_qs, QCborMap{{u"ErrorCount"_qs, 1}});
    QTest::newRow("failed insertion shows the row with its key") << Exchanges{
        opened(),
        {call(3, u"AS_ApplyUpdates"_qs, {u"dspLimitBill"_qs, delta, -1, QCborValue(nullptr)}),
         failed}};
}

void TestProtocolConformance::valuesInTheFormOfTheirType() {
    runExchanges();
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProtocolConformance)
#include "tst_protocol_conformance.moc"
