// The seed backup as the build made it: it restores into another installation's instance over the
// database made by the installation's creation statement, holds the documented tables with their
// first rows, and serves the providers' preset statements. And the tool seed-backup that makes it:
// it works in a root of its own and writes no backup when it fails.
#include "appserver/provider_catalogue.h"
#include "appserver_fixture.h"
#include "engine/query.h"
#include "file_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kCreateDatabase = QStringLiteral(
    "create database Orsel_Person ON (NAME = 'Orsel_Person', "
    "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG ON (NAME = "
    "'Orsel_Person_Log', FILENAME = 'd:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = "
    "10%) COLLATE Chinese_PRC_CI_AS");

// Puts the shipped seed backup into folder, as it lies beside the executable, and restores it
// into the existing Orsel_Person with the restore statement of the installation. False, the test
// failed with the reason, when it cannot.
[[nodiscard]] bool restoreSeedFrom(const QString& folder) {
    const QString seed = folder + u"/Orsel_Person.dbk"_qs;
    if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(SEED_BACKUP), seed))
        return test_support::fail(u"Cannot copy the seed backup to "_qs + seed);
    QString literal = seed;
    literal.replace(u'\'', u"''"_qs);
    try {
        EngineFixture::execute(u"master"_qs, u"RESTORE DATABASE Orsel_Person FROM DISK = '"_qs +
                                                 literal + u"'"_qs);
        return true;
    } catch (const os::Error& error) {
        return test_support::fail(u"The seed backup does not restore: "_qs + error.message());
    }
}

// The rows of a statement run in Orsel_Person, each value as text.
QList<QStringList> rowsOf(const QString& sql) {
    engine::Connection connection(AppServerFixture::databaseConnStr());
    engine::Query query(connection);
    query.setSql(sql);
    query.open();
    QList<QStringList> rows;
    for (; !query.eof(); query.next()) {
        QStringList row;
        for (int c = 0; c < query.fieldCount(); ++c)
            row << query.value(c).toString();
        rows << row;
    }
    return rows;
}

QStringList columnOf(const QString& sql) {
    QStringList values;
    for (const QStringList& row : rowsOf(sql))
        values << row.value(0);
    return values;
}

// The tables that the document describes, each with the columns of its table of columns in their
// order and their types: the sections "## t_name: ..." and their rows "| `Column` | type, ...",
// each as "Column type" (an identity as its type).
QMap<QString, QStringList> documentedColumns() {
    static const QRegularExpression section(QStringLiteral(R"(^## (t_\w+):)"));
    static const QRegularExpression column(
        QStringLiteral(R"(^\| `(\w+)` \| ([a-z]+(?:\(\d+\))?)(?: IDENTITY)?[ ,|])"));
    QMap<QString, QStringList> tables;
    QString current;
    for (const QString& line : test_support::fileText(QStringLiteral(SEED_DOCUMENT)).split(u'\n')) {
        if (const auto m = section.match(line); m.hasMatch())
            current = m.captured(1);
        else if (line.startsWith(u"## "_qs))
            current.clear();
        else if (const auto c = column.match(line); c.hasMatch() && !current.isEmpty())
            tables[current] << c.captured(1) + u' ' + c.captured(2);
    }
    return tables;
}

struct Finished {
    int exitCode = -1;
    QByteArray err;
};

} // namespace

class TestSeedBackup : public QObject {
    Q_OBJECT
private slots:
    void restoresOverTheInstallationsDatabase();
    void everyTableAndColumnIsDocumented();
    void presetStatementsServeTheSeed();
    void toolKeepsToItsOwnRoot();
    void failingToolWritesNoBackup_data();
    void failingToolWritesNoBackup();

private:
    // Runs seed-backup with the system root and the temporary folder of a test, both of which
    // it must leave as they were.
    Finished runTool(const QStringList& arguments);

    QTemporaryDir toolRoot_;
    QTemporaryDir toolTemporary_;
};

void TestSeedBackup::restoresOverTheInstallationsDatabase() {
    EngineFixture engine;
    QVERIFY(engine.isValid());
    EngineFixture::execute(u"master"_qs, kCreateDatabase);
    QTemporaryDir programFolder;
    // A quote in the folder's name travels doubled in the restore statement.
    QVERIFY(restoreSeedFrom(programFolder.filePath(u"O'Brien HR"_qs)));

    QVERIFY(QFileInfo::exists(engine.drivePath(u"data/Orsel_Person.MDF"_qs)));
    QCOMPARE(columnOf(u"select ParamName || '=' || ParamValue from t_param order by ParamName"_qs),
             QStringList({"Bill=0", "DeptID=6", "PersonID=0"}));
    QCOMPARE(
        columnOf(u"select DeptName from t_dept order by DeptID"_qs),
        QStringList({"总经理办公室", "人力资源部", "财务部", "生产部", "销售部", "生产一车间"}));
    QCOMPARE(columnOf(u"select BillCode from t_bill order by SortNo"_qs),
             QStringList({"Person", "Work", "Dept", "User", "Limit", "Log"}));
    // The administrator may do everything in every form; codes compare without letter case.
    QCOMPARE(rowsOf(u"select UserName, IsAdmin, Password from t_user where UserCode = 'ADMIN'"_qs),
             (QList<QStringList>{{"系统管理员", "true", ""}}));
    QCOMPARE(columnOf(u"select count(*) from t_limit where UserCode = 'admin' and CanView and "
                      u"CanAdd and CanEdit and CanDelete and CanPrint"_qs),
             QStringList{"6"});
    for (const QString& table : {u"t_person"_qs, u"t_work"_qs, u"t_log"_qs})
        QCOMPARE(columnOf(u"select count(*) from "_qs + table), QStringList{"0"});
}

void TestSeedBackup::everyTableAndColumnIsDocumented() {
    EngineFixture engine;
    QVERIFY(engine.isValid());
    EngineFixture::execute(u"master"_qs, kCreateDatabase);
    QTemporaryDir programFolder;
    QVERIFY(restoreSeedFrom(programFolder.path()));

    QMap<QString, QStringList> seed;
    for (const QString& table :
         columnOf(u"select name from sqlite_schema where type = 'table' and name not like "
                  u"'sqlite\\_%' escape '\\' order by name"_qs))
        // An identity is the engine's INTEGER row number.
        seed[table] = columnOf(u"select name || ' ' || replace(lower(type), 'integer', 'int') "
                               u"from pragma_table_info('"_qs +
                               table + u"')"_qs);
    QCOMPARE(documentedColumns(), seed);
}

void TestSeedBackup::presetStatementsServeTheSeed() {
    AppServerFixture fx;
    QVERIFY(fx.isValid());
    QTemporaryDir programFolder;
    QVERIFY(restoreSeedFrom(programFolder.path()));
    const auto client = fx.connect();
    QVERIFY(client);
    int presets = 0;
    for (const appserver::ProviderDefinition& provider : appserver::providerCatalogue()) {
        if (provider.presetSql.isEmpty())
            continue;
        ++presets;
        // No command text: the provider runs its own statement.
        const remote::DataPacket packet = client->fetch(provider.name, QString());
        QCOMPARE(packet.rows.size(), 6);
        QCOMPARE(packet.fields.value(0).name, u"BillID"_qs);
    }
    QVERIFY(presets > 0);
}

Finished TestSeedBackup::runTool(const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VEVUVEVOD_ROOT"_qs, toolRoot_.path());
    environment.insert(u"TMPDIR"_qs, toolTemporary_.path());
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(SEED_BACKUP_PROGRAM), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    QStringList leftBehind;
    for (const QTemporaryDir* folder : {&toolRoot_, &toolTemporary_}) {
        QDirIterator it(folder->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            leftBehind.append(it.next());
    }
    if (!leftBehind.isEmpty())
        return {-2, "the tool left files behind: " + leftBehind.join(u", "_qs).toUtf8()};
    return {tool.exitCode(), tool.readAllStandardError()};
}

void TestSeedBackup::toolKeepsToItsOwnRoot() {
    QTemporaryDir output;
    const QString backup = output.filePath(u"seed.dbk"_qs);
    const Finished finished = runTool({QStringLiteral(SEED_SCHEMA), backup});
    QCOMPARE(finished.err, QByteArray());
    QCOMPARE(finished.exitCode, 0);
    QVERIFY(test_support::fileContent(backup).startsWith("VEVUVEVOD-BACKUP"));
    QCOMPARE(QDir(output.path()).entryList(QDir::Files), QStringList{u"seed.dbk"_qs});
}

void TestSeedBackup::failingToolWritesNoBackup_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("backupName");
    QTest::addColumn<QString>("error");
    QTest::newRow("a statement fails")
        << QByteArray("CREATE TABLE t_a (a INTEGER);\nINSERT INTO t_missing VALUES (1);\n")
        << "seed.dbk"
        << "Invalid object name 't_missing'. (line 2, column 13)";
    QTest::newRow("no script") << QByteArray() << "seed.dbk"
                               << "Cannot read ";
    QTest::newRow("the backup's folder is missing")
        << QByteArray("CREATE TABLE t_a (a INTEGER);\n") << "missing/seed.dbk"
        << "Cannot open backup device";
}

void TestSeedBackup::failingToolWritesNoBackup() {
    QFETCH(QByteArray, script);
    QFETCH(QString, backupName);
    QFETCH(QString, error);
    QTemporaryDir work;
    const QString scriptPath = work.filePath(u"schema.sql"_qs);
    if (!script.isEmpty())
        QVERIFY(test_support::writeFile(scriptPath, script));
    const Finished finished = runTool({scriptPath, work.filePath(backupName)});
    QVERIFY2(finished.exitCode == 1, finished.err.constData());
    QVERIFY2(finished.err.startsWith("seed-backup: ") && finished.err.contains(error.toUtf8()),
             finished.err.constData());
    QVERIFY(!QFileInfo::exists(work.filePath(backupName)));
    QVERIFY(!QFileInfo::exists(work.filePath(backupName) + u".tmp"_qs));
}

QTEST_GUILESS_MAIN(TestSeedBackup)
#include "tst_seed_backup.moc"
