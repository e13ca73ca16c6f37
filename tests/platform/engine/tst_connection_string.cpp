// Reading and writing OLE DB connection strings.
#include "engine/connection_string.h"

#include <QTest>

using engine::ConnectionString;

// Checks ConnectionString from both sides: parse() and value() against a table of written strings,
// and set(), remove() and toString() against the exact text they produce. The round trip joins the
// two, feeding what toString() writes back to parse(), so quoting is tested by its effect and not
// by its form. The tests share no state.
class TestConnectionString : public QObject {
    Q_OBJECT
private slots:
    void parsesItems_data();
    void parsesItems();
    void setReplacesInPlaceOrAppends();
    void writesBackWhatItRead_data();
    void writesBackWhatItRead();
};

void TestConnectionString::parsesItems_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    const QString def = QStringLiteral("Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;"
                                       "User ID=sa;Initial Catalog=Orsel_Person;"
                                       "Data Source=127.0.0.1\\QUILLANPERSON");
    QTest::newRow("data source") << def << "data source"
                                 << "127.0.0.1\\QUILLANPERSON";
    // Names are found whatever their case: "USER id" finds "User ID".
    QTest::newRow("name in other case") << def << "USER id"
                                        << "sa";
    // An absent item reads as empty text, just like the "empty value" row below, so value() alone
    // cannot tell the two apart.
    QTest::newRow("missing item") << def << "Workstation ID"
                                  << "";
    // Blanks around names and unquoted values are dropped; the quoted row below keeps its trailing
    // blank.
    QTest::newRow("blanks around") << " User ID = sa ; x=1"
                                   << "User ID"
                                   << "sa";
    QTest::newRow("double quotes keep ;") << "Password=\"a;b\";x=1"
                                          << "Password"
                                          << "a;b";
    QTest::newRow("single quotes") << "Password='a b ';x=1"
                                   << "Password"
                                   << "a b ";
    // Inside quotes a doubled quote stands for one, so "say ""hi""" reads as say "hi".
    QTest::newRow("doubled quote") << "Password=\"say \"\"hi\"\"\""
                                   << "Password"
                                   << "say \"hi\"";
    // Only the first = separates name and value; later ones belong to the value.
    QTest::newRow("value holding =") << "Password=a=b;x=1"
                                     << "Password"
                                     << "a=b";
    QTest::newRow("empty value") << "Password=;x=1"
                                 << "Password"
                                 << "";
    // A piece without = is skipped and does not disturb the items after it.
    QTest::newRow("item without =") << "junk;Password=p"
                                    << "Password"
                                    << "p";
    QTest::newRow("trailing ;") << "Password=p;"
                                << "Password"
                                << "p";
}

void TestConnectionString::parsesItems() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QCOMPARE(ConnectionString::parse(text).value(name), value);
}

void TestConnectionString::setReplacesInPlaceOrAppends() {
    auto cs = ConnectionString::parse(QStringLiteral("Provider=P;password=old;Data Source=x"));
    // The item is matched without regard to case and keeps its place and its written name,
    // "password"; only the value changes. A name not yet present, as in the next call, goes to the
    // end.
    cs.set(QStringLiteral("Password"), QStringLiteral("new"));
    cs.set(QStringLiteral("Initial Catalog"), QStringLiteral("master"));
    QCOMPARE(cs.toString(),
             QStringLiteral("Provider=P;password=new;Data Source=x;Initial Catalog=master"));
    cs.remove(QStringLiteral("PROVIDER"));
    QCOMPARE(cs.toString(), QStringLiteral("password=new;Data Source=x;Initial Catalog=master"));
}

void TestConnectionString::writesBackWhatItRead_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "abc";
    QTest::newRow("semicolon") << "a;b";
    QTest::newRow("leading blank") << " a";
    QTest::newRow("double quote inside") << "a\"b";
    // With both kinds of quotes inside, whichever kind encloses the value also occurs in it and
    // has to be doubled, for example "'a"";b".
    QTest::newRow("both quotes and ;") << "'a\";b";
    QTest::newRow("starts with quote") << "\"a";
    QTest::newRow("chinese") << "密码";
}

void TestConnectionString::writesBackWhatItRead() {
    QFETCH(QString, value);
    ConnectionString cs;
    cs.set(QStringLiteral("Password"), value);
    // A second item after the password shows that the quoting ends where it should: an unclosed
    // quote or a bare semicolon would spoil this one as well.
    cs.set(QStringLiteral("User ID"), QStringLiteral("sa"));
    const auto reread = ConnectionString::parse(cs.toString());
    QCOMPARE(reread.value(QStringLiteral("Password")), value);
    QCOMPARE(reread.value(QStringLiteral("User ID")), QStringLiteral("sa"));
}

QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connection_string.moc"
