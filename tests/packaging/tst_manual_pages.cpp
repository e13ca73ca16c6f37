// The manual pages as the package installs them, kept true to the programs: every command and
// switch that a program's --help lists is in its page, and the page names the program's version.
#include "child_processes.h"
#include "test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using test_support::Finished;
using test_support::runToEnd;

namespace {

// The page's text with roff's escaped hyphens plain and its font changes gone.
QString pageText(const QString& path) {
    QFile page(path);
    if (!page.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(page.readAll());
    text.replace(u"\\-"_qs, u"-"_qs);
    text.replace(QRegularExpression(u"\\\\f[BIRP]"_qs), QString());
    return text;
}

// What --help lists: the first word of each indented line (a command or a switch), and every
// long switch it names anywhere.
QStringList listedItems(const QString& help) {
    QStringList items;
    static const QRegularExpression indented(u"^  (\\S+)"_qs, QRegularExpression::MultilineOption);
    for (auto match = indented.globalMatch(help); match.hasNext();)
        items << match.next().captured(1).remove(u',');
    static const QRegularExpression longSwitch(u"(--[a-z][a-z-]*)"_qs);
    for (auto match = longSwitch.globalMatch(help); match.hasNext();)
        items << match.next().captured(1);
    items.removeDuplicates();
    return items;
}

} // namespace

class TestManualPages : public QObject {
    Q_OBJECT
private slots:
    void pageListsWhatHelpLists_data();
    void pageListsWhatHelpLists();
};

void TestManualPages::pageListsWhatHelpLists_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("page");
    QTest::newRow("vevuvevodctl") << QStringLiteral(CTL_PROGRAM)
                                  << QStringLiteral(MAN_DIR "/vevuvevodctl.1");
    QTest::newRow("halvex-cli") << QStringLiteral(CLI_PROGRAM)
                                << QStringLiteral(MAN_DIR "/halvex-cli.1");
    QTest::newRow("vevuvevod") << QStringLiteral(VEVUVEVOD_EXE)
                               << QStringLiteral(MAN_DIR "/vevuvevod.8");
}

void TestManualPages::pageListsWhatHelpLists() {
    QFETCH(QString, program);
    QFETCH(QString, page);
    const Finished help = runToEnd(program, {u"--help"_qs});
    QCOMPARE(help.exitCode, 0);
    const QString text = pageText(page);
    QVERIFY2(!text.isEmpty(), qPrintable(page));
    QVERIFY(text.contains(u"\"vevuvevod " PROJECT_VERSION "\""_qs));
    const QStringList items = listedItems(QString::fromUtf8(help.out));
    QVERIFY(items.size() > 3);
    for (const QString& item : items)
        QVERIFY2(text.contains(item), qPrintable(item + u" is not in "_qs + page));
}

QTEST_GUILESS_MAIN(TestManualPages)
#include "tst_manual_pages.moc"
