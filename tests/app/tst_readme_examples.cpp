// The halvex-cli examples of the README, read from the README and run as written with the real
// halvex-cli, through sconn, against the real server of a new installation that set itself up
// unattended from what ships beside it: the engine installed from the engine archive, Orsel_Person
// restored from the seed backup. Each example must succeed and do what the README says it does.
#include "engine/connection.h"
#include "engine/query.h"
#include "file_helpers.h"
#include "installation.h"
#include "serving_installation.h"

#include <QTest>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The words of a command line as the shell splits it: blanks separate words, single and double
// quotes group, and a "#" that starts a word starts a comment. nullopt for what the README's
// examples do not use and a plain split would get wrong: escapes, expansions, open quotes.
std::optional<QStringList> shellWords(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            inWord = true;
        } else if (c == u'\\' || c == u'$' || c == u'`') {
            return std::nullopt;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == u'#' && !inWord) {
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (!quote.isNull())
        return std::nullopt;
    if (inWord)
        words << word;
    return words;
}

// The lines of the README's ```sh blocks that run halvex-cli, without their comments.
QStringList readmeExamples() {
    QStringList examples;
    bool inShellBlock = false;
    for (const QString& line : test_support::fileText(QStringLiteral(README_FILE)).split(u'\n')) {
        if (line.startsWith(u"```"_qs))
            inShellBlock = !inShellBlock && line == u"```sh"_qs;
        else if (inShellBlock && line.startsWith(u"halvex-cli "_qs))
            examples << line;
    }
    return examples;
}

// The example as the tables below name it: its words joined by one blank, the comment left off.
QString exampleKey(const QStringList& words) {
    QStringList quoted;
    for (const QString& word : words)
        quoted << (word.contains(u' ') ? u'"' + word + u'"' : word);
    return quoted.join(u' ');
}

// The rows of a statement in Orsel_Person, read by the test itself, values as text.
QStringList rowsOf(const QString& sql) {
    engine::Connection connection(
        QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1\\QUILLANPERSON;User ID=sa;"
                       "Initial Catalog=Orsel_Person;Password=") +
        kTestSaPassword);
    engine::Query query(connection);
    query.setSql(sql);
    query.open();
    QStringList rows;
    for (; !query.eof(); query.next()) {
        QStringList row;
        for (int c = 0; c < query.fieldCount(); ++c)
            row << query.value(c).toString();
        rows << row.join(u'|');
    }
    return rows;
}

// What an example must have done: empty when it did, else what is wrong. It gets the example's
// standard output.
using Check = std::function<QString(const QString& output)>;

Check printsExactly(const QString& expected) {
    return [expected](const QString& output) {
        return output == expected ? QString() : u"expected \""_qs + expected + u'"';
    };
}

Check printsTableWith(const QStringList& texts, int rows) {
    return [texts, rows](const QString& output) {
        QStringList wanted = texts;
        wanted << u"(%1 rows)"_qs.arg(rows);
        for (const QString& text : wanted) {
            if (!output.contains(text))
                return u"no \""_qs + text + u'"';
        }
        return QString();
    };
}

QString sortedProviderNames(const QString& output) {
    const QStringList names = output.split(u'\n', Qt::SkipEmptyParts);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    if (names.size() != 54 || names != sorted)
        return QStringLiteral("not the 54 provider names, sorted");
    return {};
}

QString changedDepartmentFive(const QString& output) {
    if (!output.isEmpty())
        return u"printed "_qs + output;
    const QStringList rows =
        rowsOf(u"select DeptName, Phone, Memo from t_dept where DeptID = 5"_qs);
    return rows == QStringList{u"销售部|021-55550100|负责华东区销售"_qs} ? QString()
                                                                         : rows.join(u'\n');
}

// Every example of the README with what it must do on the seed database.
const QHash<QString, Check>& expectations() {
    static const QHash<QString, Check> table = {
        {u"halvex-cli providers"_qs, sortedProviderNames},
        {u"halvex-cli fetch dspLimitBill"_qs,
         printsTableWith({u"BillName"_qs, u"人员档案"_qs, u"人事变动"_qs, u"操作日志"_qs}, 6)},
        {u"halvex-cli fetch dspUser \"select UserCode, UserName, IsAdmin from t_user\""_qs,
         printsTableWith({u"admin"_qs, u"系统管理员"_qs}, 1)},
        {u"halvex-cli fetch dspTemp \"select DeptCode, DeptName from t_dept where ParentID = 4\""_qs,
         printsTableWith({u"0401"_qs, u"生产一车间"_qs}, 1)},
        {u"halvex-cli update dspTemp \"select * from t_dept\" 5 Phone=021-55550100 "
         u"Memo=负责华东区销售"_qs,
         changedDepartmentFive},
        // The seed's counters start at 0: the first value drawn is 1.
        {u"halvex-cli call GenSER PersonID"_qs, printsExactly(u"1\n"_qs)},
        {u"halvex-cli call 2 Bill"_qs, printsExactly(u"1\n"_qs)},
        {u"halvex-cli call DOSQL \"delete from t_log where LogTime < '2024-01-01'\""_qs,
         printsExactly(u"\n"_qs)},
    };
    return table;
}

} // namespace

class TestReadmeExamples : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { installation_.reset(); }

    void everyExpectationIsAnExample();
    void exampleWorksAsShown_data();
    void exampleWorksAsShown();

private:
    // Lays out what ships beside the program and runs its unattended setup, which installs the
    // engine and restores the seed backup. False, the test failed with the reason, when it fails.
    [[nodiscard]] bool setUp();

    std::unique_ptr<Installation> installation_;
};

bool TestReadmeExamples::setUp() {
    if (!installation_->addShippedFiles())
        return false;
    if (!installation_->addProgram(QStringLiteral("vevuvevod")))
        return test_support::fail(QStringLiteral("Cannot lay out the program"));
    QProcess* setup = installation_->start(QStringLiteral("vevuvevod"), {u"--setup"_qs});
    if (!setup->waitForFinished(180000) || setup->exitStatus() != QProcess::NormalExit ||
        setup->exitCode() != 0)
        return test_support::fail(u"The unattended setup failed: "_qs +
                                  installation_->logText(QStringLiteral("vevuvevod")));
    return true;
}

void TestReadmeExamples::initTestCase() {
    installation_ = std::make_unique<Installation>();
    // A fresh installation: install.ini, the program and what ships beside it, nothing else.
    QVERIFY(installation_->prepare({}));
    QVERIFY(setUp());
    installation_->start(QStringLiteral("vevuvevod"));
    QVERIFY(waitUntilServing(*installation_));
}

void TestReadmeExamples::everyExpectationIsAnExample() {
    QStringList keys;
    for (const QString& example : readmeExamples()) {
        const std::optional<QStringList> words = shellWords(example);
        QVERIFY2(words, qPrintable(example));
        keys << exampleKey(*words);
    }
    for (auto it = expectations().cbegin(); it != expectations().cend(); ++it)
        QVERIFY2(keys.contains(it.key()), qPrintable(u"not in the README: "_qs + it.key()));
}

void TestReadmeExamples::exampleWorksAsShown_data() {
    QTest::addColumn<QStringList>("words");
    const QStringList examples = readmeExamples();
    QVERIFY(!examples.isEmpty());
    for (const QString& example : examples) {
        const std::optional<QStringList> words = shellWords(example);
        QVERIFY2(words, qPrintable(example));
        QTest::newRow(qPrintable(example)) << *words;
    }
}

void TestReadmeExamples::exampleWorksAsShown() {
    QFETCH(QStringList, words);
    const auto check = expectations().constFind(exampleKey(words));
    QVERIFY2(check != expectations().cend(), "the test does not know what this example does");

    QProcess cli;
    cli.start(QStringLiteral(CLI_PROGRAM),
              QStringList{u"--port"_qs, QString::number(installation_->port())} + words.mid(1));
    QVERIFY(cli.waitForFinished(60000));
    const QString error = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, qPrintable(error));
    QCOMPARE(error, QString());
    const QString output = QString::fromUtf8(cli.readAllStandardOutput());
    const QString problem = (*check)(output);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + u"\noutput:\n"_qs + output));
}

QTEST_GUILESS_MAIN(TestReadmeExamples)
#include "tst_readme_examples.moc"
