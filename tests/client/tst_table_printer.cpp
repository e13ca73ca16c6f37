// halvex-cli's table: columns line up on a terminal, where East Asian wide characters take two
// columns and combining marks none.
#include "table_printer.h"

#include <QTest>

// Compares the whole text of printed tables with what is expected, blanks at line ends included. A
// data row holds column names, cell rows and the finished table; printed() turns the first two
// into a packet and runs printTable on it.
class TestTablePrinter : public QObject {
    Q_OBJECT

private slots:
    void columnsLineUp_data();
    void columnsLineUp();
};

namespace {

QString printed(const QStringList& names, const QList<QStringList>& rows) {
    remote::DataPacket packet;
    for (const QString& name : names) {
        remote::PacketField field;
        field.name = name;
        packet.fields.append(field);
    }
    for (const QStringList& row : rows)
        packet.rows.append(QVariantList(row.begin(), row.end()));
    QString text;
    QTextStream out(&text);
    halvex::printTable(out, packet);
    return text;
}

} // namespace

void TestTablePrinter::columnsLineUp_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("table");
    // The last column is padded too: "Lee" gets one blank to reach the four columns of "Name".
    QTest::newRow("ASCII") << QStringList{"id", "Name"}
                           << QList<QStringList>{{"1", "Lee"}, {"22", "Ann"}}
                           << "id | Name\n"
                              "-- | ----\n"
                              "1  | Lee \n"
                              "22 | Ann \n"
                              "(2 rows)\n";
    // The widest cell has four characters of two columns each, hence eight dashes; the
    // two-character name takes four and gets four blanks.
    QTest::newRow("Chinese cells")
        << QStringList{"id", "Name"} << QList<QStringList>{{"1", u"张三"_qs}, {"2", u"欧阳明月"_qs}}
        << u"id | Name    \n"
           "-- | --------\n"
           "1  | 张三    \n"
           "2  | 欧阳明月\n"
           "(2 rows)\n"_qs;
    QTest::newRow("Chinese header, ASCII cells")
        << QStringList{u"编号"_qs, u"部门"_qs} << QList<QStringList>{{"7", "HR"}}
        << u"编号 | 部门\n"
           "---- | ----\n"
           "7    | HR  \n"
           "(1 rows)\n"_qs;
    // The cell is 2 + 1 + 2 + 2 + 2 = 9 columns wide, so "x" is followed by eight blanks of
    // padding.
    QTest::newRow("full-width and ASCII in one cell")
        << QStringList{"memo", "n"} << QList<QStringList>{{u"ＡB（注）"_qs, "1"}, {"x", "2"}}
        << u"memo      | n\n"
           "--------- | -\n"
           "ＡB（注） | 1\n"
           "x         | 2\n"
           "(2 rows)\n"_qs;
    // The character is two UTF-16 units but two columns in all, not two for each unit.
    QTest::newRow("wide character beyond the basic plane")
        << QStringList{"c", "n"} << QList<QStringList>{{u"\U00020000"_qs, "1"}}
        << u"c  | n\n"
           "-- | -\n"
           "\U00020000 | 1\n"
           "(1 rows)\n"_qs;
    // Two code units but one column: the accented letter gets one blank to match "ab".
    QTest::newRow("combining mark")
        << QStringList{"c", "n"} << QList<QStringList>{{u"e\u0301"_qs, "1"}, {"ab", "2"}}
        << u"c  | n\n"
           "-- | -\n"
           "e\u0301  | 1\n"
           "ab | 2\n"
           "(2 rows)\n"_qs;
}

void TestTablePrinter::columnsLineUp() {
    QFETCH(QStringList, names);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, table);
    QCOMPARE(printed(names, rows), table);
}

QTEST_GUILESS_MAIN(TestTablePrinter)
#include "tst_table_printer.moc"
