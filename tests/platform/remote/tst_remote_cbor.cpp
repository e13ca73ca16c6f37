// The CBOR encoder and decoder: values survive the round trip, and malformed or hostile input is
// refused with a ProtocolError before anything is built from it.
#include "remote/cbor_reader.h"
#include "remote/protocol_error.h"
#include "wire_bytes.h"

#include <QTest>
#include <limits>

using remote_test::cbor;

// Most tests here are pairs: a _data function lists rows of values or raw bytes, and its partner
// runs once per row with a new reader. Raw bytes are given in hex so that the reader is tested
// apart from the writer.
class TestCbor : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void textWithSurrogates_data();
    void textWithSurrogates();
    void otherEncodersAccepted_data();
    void otherEncodersAccepted();
    void refused_data();
    void refused();
    void skipLeavesReaderAfterItem();
};

// Integers are written as qint64 because roundTrip() compares types as well, and that is the type
// the reader gives back for them.
void TestCbor::roundTrip_data() {
    QTest::addColumn<QVariant>("value");
    QTest::newRow("zero") << QVariant(qint64(0));
    // A CBOR head holds values up to 23 in its first byte; 24 is the first that needs another
    // byte.
    QTest::newRow("23 and 24 (head sizes)") << QVariant(QVariantList{qint64(23), qint64(24)});
    // Each pair straddles a change of head size: 255 and 256 go from one extra byte to two, 65535
    // and 65536 from two to four, 4294967295 and 4294967296 from four to eight.
    QTest::newRow("bounds of head sizes")
        << QVariant(QVariantList{qint64(255), qint64(256), qint64(65535), qint64(65536),
                                 qint64(4294967295LL), qint64(4294967296LL)});
    // CBOR stores a negative n as -1 - n: -24 becomes 23 and fits the first byte, -25 becomes 24
    // and does not. The smallest qint64 becomes 2^63 - 1, so negating it directly would overflow.
    QTest::newRow("negative") << QVariant(
        QVariantList{qint64(-1), qint64(-24), qint64(-25), std::numeric_limits<qint64>::min()});
    QTest::newRow("largest signed") << QVariant(std::numeric_limits<qint64>::max());
    // Has to come back as quint64; read as qint64 it would turn into -1.
    QTest::newRow("above signed range") << QVariant(std::numeric_limits<quint64>::max());
    QTest::newRow("double") << QVariant(3.25);
    QTest::newRow("booleans") << QVariant(QVariantList{true, false});
    // Null and undefined are distinct values in CBOR, and here a nullptr variant and an invalid
    // one; the type check keeps them from being mixed up.
    QTest::newRow("null") << QVariant::fromValue(nullptr);
    QTest::newRow("undefined") << QVariant();
    QTest::newRow("empty text") << QVariant(QString(""));
    QTest::newRow("chinese text") << QVariant(QStringLiteral("正常，已连接."));
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("bytes with zeros") << QVariant(QByteArray("\0\1\2\xff", 4));
    // More than 65535 characters, so the length needs the four-byte head.
    QTest::newRow("long text") << QVariant(QString(70000, QLatin1Char('x')));
    QTest::newRow("nested") << QVariant(QVariantMap{
        {QStringLiteral("rows"), QVariantList{QVariantList{qint64(1), QStringLiteral("a")}}},
        {QStringLiteral("more"), false}});
}

void TestCbor::roundTrip() {
    QFETCH(QVariant, value);
    const QByteArray encoded = cbor([&](remote::CborWriter& w) { w.variant(value); });
    remote::CborReader reader(encoded, {});
    const QVariant decoded = reader.readVariant();
    QVERIFY(reader.atEnd());
    // QVariant compares numbers by value across types, so equality alone would accept an int for a
    // qint64. This looks at the outermost type; elements inside lists and maps are compared by
    // value.
    QCOMPARE(decoded.typeId(), value.typeId());
    QCOMPARE(decoded, value);
}

void TestCbor::textWithSurrogates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // One character outside the 16-bit range: four bytes in UTF-8, two surrogates in a QString.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("pair") << emoji << emoji;
    // A lone surrogate has no valid UTF-8 form, and the reader refuses an encoded one. The writer
    // therefore sends U+FFFD in its place and must keep the letter after it.
    QTest::newRow("lone high surrogate")
        << QString(QChar(0xd800)) + QLatin1Char('a') << QString(QChar(0xfffd)) + QLatin1Char('a');
    QTest::newRow("lone low surrogate at end")
        << QStringLiteral("a") + QChar(0xdc00) << QStringLiteral("a") + QChar(0xfffd);
}

void TestCbor::textWithSurrogates() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QByteArray encoded = cbor([&](remote::CborWriter& w) { w.text(text); });
    remote::CborReader reader(encoded, {});
    QCOMPARE(reader.readText(), expected);
    QVERIFY(reader.atEnd());
}

void TestCbor::otherEncodersAccepted_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVariant>("expected");
    // 3e00 has exponent 15, which is the bias, and fraction 512 of 1024: 1 + 0.5 = 1.5.
    QTest::newRow("half float 1.5") << QByteArray::fromHex("f93e00") << QVariant(1.5);
    QTest::newRow("single float 0.5") << QByteArray::fromHex("fa3f000000") << QVariant(0.5);
    // 9f opens an array without a count, 01 and 02 are its items, and ff closes it.
    QTest::newRow("indefinite array")
        << QByteArray::fromHex("9f0102ff") << QVariant(QVariantList{qint64(1), qint64(2)});
    QTest::newRow("indefinite map")
        << QByteArray::fromHex("bf6161f5ff") << QVariant(QVariantMap{{QStringLiteral("a"), true}});
    // c0 is the tag, 6a announces ten bytes of text; the date comes back as plain text.
    QTest::newRow("tagged date text (tag ignored)")
        << QByteArray::fromHex("c06a323030382d30352d3132")
        << QVariant(QStringLiteral("2008-05-12"));
    QTest::newRow("over-long head for small number")
        << QByteArray::fromHex("1b0000000000000005") << QVariant(qint64(5));
    // The head 72 announces 18 bytes. They hold U+007F, U+0080, U+07FF, U+0800, U+D7FF, U+E000 and
    // U+10FFFF, the last and first characters around each limit that the refused rows step over.
    QTest::newRow("text: every sequence length, at the edges of UTF-8")
        << QByteArray::fromHex("727fc280dfbfe0a080ed9fbfee8080f48fbfbf")
        << QVariant(QString::fromUtf8("\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf"
                                      "\xee\x80\x80\xf4\x8f\xbf\xbf"));
}

void TestCbor::otherEncodersAccepted() {
    QFETCH(QByteArray, bytes);
    QFETCH(QVariant, expected);
    remote::CborReader reader(bytes, {});
    QCOMPARE(reader.readVariant(), expected);
    QVERIFY(reader.atEnd());
}

void TestCbor::refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // 0x81 is an array of one item, so this wraps the integer 0 in depth arrays. The input is
    // well-formed and fails by its depth alone.
    const auto nested = [](int depth) { return QByteArray(depth, '\x81') + QByteArray(1, '\x00'); };
    QTest::newRow("empty") << QByteArray() << "truncated";
    QTest::newRow("truncated head") << QByteArray::fromHex("1a0000") << "truncated";
    // The length must be checked against the three bytes present before memory is reserved; as a
    // signed 32-bit number it would also be negative.
    QTest::newRow("text longer than input (2^31 claimed)")
        << QByteArray::fromHex("7a80000000616263") << "string longer";
    // The claimed length is 2^64 - 1, so adding it to a read position would wrap round. The check
    // has to compare with the bytes left instead.
    QTest::newRow("bytes with 64-bit length claim")
        << QByteArray::fromHex("5bffffffffffffffff00") << "string longer";
    // An item takes at least one byte, so a count above the bytes left can be refused before any
    // item is read.
    QTest::newRow("array count beyond input")
        << QByteArray::fromHex("9bffffffffffffffff") << "array longer";
    QTest::newRow("map count beyond input") << QByteArray::fromHex("ba7fffffff") << "map longer";
    QTest::newRow("nesting 33 deep") << nested(33) << "nesting too deep";
    QTest::newRow("nesting 100000 deep") << nested(100000) << "nesting too deep";
    // Legal CBOR that this reader does not take, although it accepts arrays and maps of indefinite
    // length.
    QTest::newRow("indefinite text") << QByteArray::fromHex("7f6161ff") << "indefinite-length";
    QTest::newRow("reserved additional info") << QByteArray::fromHex("1c") << "reserved";
    QTest::newRow("break outside container") << QByteArray::fromHex("ff") << "unexpected end";
    QTest::newRow("unassigned simple value") << QByteArray::fromHex("f0") << "simple value";
    QTest::newRow("integer key in map") << QByteArray::fromHex("a10101") << "text key";
    QTest::newRow("unclosed indefinite array") << QByteArray::fromHex("9f01") << "truncated";
    // Stands for -1 - (2^64 - 1) = -2^64, far below the smallest qint64.
    QTest::newRow("negative below 64-bit range")
        << QByteArray::fromHex("3bffffffffffffffff") << "out of range";
    // Tags wrap an item without opening a container, so they have a limit of their own. It must
    // strike before the input runs out, or the reason would be "truncated".
    QTest::newRow("tags without end") << QByteArray(1000, '\xc0') << "too many tags";
    // Text strings must be UTF-8: each of these would decode to a replacement character.
    const auto text = [](const char* hex) {
        const QByteArray utf8 = QByteArray::fromHex(hex);
        // Puts the length into the first byte, which works up to 23 bytes; the longest text here
        // has nine.
        return QByteArray(1, static_cast<char>(0x60 + utf8.size())) + utf8;
    };
    QTest::newRow("text: lone continuation byte") << text("6180") << "not valid UTF-8";
    QTest::newRow("text: byte never in UTF-8") << text("ff") << "not valid UTF-8";
    QTest::newRow("text: overlong slash") << text("c0af") << "not valid UTF-8";
    QTest::newRow("text: overlong three bytes") << text("e080af") << "not valid UTF-8";
    QTest::newRow("text: encoded high surrogate") << text("eda080") << "not valid UTF-8";
    QTest::newRow("text: encoded low surrogate") << text("edbfbf") << "not valid UTF-8";
    QTest::newRow("text: above U+10FFFF") << text("f4908080") << "not valid UTF-8";
    QTest::newRow("text: sequence cut short") << text("61e4b8") << "not valid UTF-8";
    // A check that takes eight bytes at a time must still look at the rest: c3 opens a two-byte
    // sequence that does not end.
    QTest::newRow("text: invalid after eight ASCII bytes")
        << text("6162636465666768c3") << "not valid UTF-8";
    QTest::newRow("map key not UTF-8") << QByteArray::fromHex("a161fff5") << "not valid UTF-8";
}

void TestCbor::refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    remote::CborReader reader(bytes, {});
    try {
        reader.readVariant();
        QFAIL("accepted");
    } catch (const remote::ProtocolError& error) {
        // Comparing part of the message makes sure that the input failed for the intended reason
        // and not for an earlier one.
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

void TestCbor::skipLeavesReaderAfterItem() {
    // [ {"a": [1, 2]}, "next" ] : skipping the map lands on "next".
    const QByteArray bytes = QByteArray::fromHex("82a16161820102646e657874");
    remote::CborReader reader(bytes, {});
    reader.enterArray();
    QVERIFY(reader.hasMore());
    // Must consume the whole map with the array inside it, six bytes in all; stopping short would
    // make the next read land on an inner item.
    reader.skip();
    QVERIFY(reader.hasMore());
    QCOMPARE(reader.readText(), QStringLiteral("next"));
    QVERIFY(!reader.hasMore());
    QVERIFY(reader.atEnd());
}

QTEST_GUILESS_MAIN(TestCbor)
#include "tst_remote_cbor.moc"
