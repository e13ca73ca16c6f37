// Text as it enters a log: whatever it holds, it stays on one line, and what it says stays
// readable.
#include "os/log_text.h"

#include <QTest>

class TestLogText : public QObject {
    Q_OBJECT
private slots:
    void escaped_data();
    void escaped();
    void cut_data();
    void cut();
};

void TestLogText::escaped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    // Backslashes pass through unchanged, which keeps Windows paths readable.
    QTest::newRow("plain, Chinese, a Windows path")
        << u"登陆:PC1  d:\\data\\x.bak"_qs << u"登陆:PC1  d:\\data\\x.bak"_qs;
    QTest::newRow("line feed, carriage return, tab")
        << u"a\nb\r\nc\td"_qs << u"a\\nb\\r\\nc\\td"_qs;
    // The literal is split because a hex escape takes in all hex digits that follow: "\x01b" would
    // be the single character 0x1b.
    QTest::newRow("other C0 controls, DEL") << QString::fromLatin1("a\x01"
                                                                   "b\x1b[2Jc\x7f")
                                            << u"a\\x01b\\x1b[2Jc\\x7f"_qs;
    QTest::newRow("C1 next line") << u"a"_qs + QChar(0x85) + u"b"_qs << u"a\\x85b"_qs;
    QTest::newRow("line and paragraph separators")
        << u"a"_qs + QChar(0x2028) + u"b"_qs + QChar(0x2029) << u"a\\u2028b\\u2029"_qs;
    // As backslashes are not escaped, escaping twice changes nothing; in return, a real line feed
    // and a typed \n look alike in the log.
    QTest::newRow("an escaped text again") << u"a\\nb"_qs << u"a\\nb"_qs;
}

void TestLogText::escaped() {
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(os::escapedForLog(text), logged);
}

void TestLogText::cut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("maxLength");
    QTest::addColumn<QString>("logged");
    const QString mark = os::kLogCutMark.toString();
    QTest::newRow("exactly the length") << u"abcd"_qs << qsizetype(4) << u"abcd"_qs;
    QTest::newRow("one more") << u"abcde"_qs << qsizetype(4) << u"abcd"_qs + mark;
    QTest::newRow("an escape is never split") << u"abc\n"_qs << qsizetype(4) << u"abc"_qs + mark;
    QTest::newRow("escapes count as they are written")
        << u"\n\n\n"_qs << qsizetype(4) << u"\\n\\n"_qs + mark;
    QTest::newRow("4 MiB cut to the longest log text")
        << QString(4 * 1024 * 1024, u'x') << os::kMaxLogTextLength
        << QString(os::kMaxLogTextLength, u'x') + mark;
}

void TestLogText::cut() {
    QFETCH(QString, text);
    QFETCH(qsizetype, maxLength);
    QFETCH(QString, logged);
    QCOMPARE(os::logText(text, maxLength), logged);
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_log_text.moc"
