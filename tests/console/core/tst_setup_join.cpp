// Several application servers on one database server: the setup of a second program folder finds
// Orsel_Person made and initialised by the first and joins it as it is, with its data; one that
// finds it made but empty fails as before. On the engine the test runs on.
#include "console/core/console_core.h"
#include "console_test_support.h"
#include "dbadmin/database_initialisation.h"
#include "engine/connection.h"
#include "engine/query.h"
#include "serving_state.h"
#include "test_support.h"

#include <QTest>
#include <memory>

namespace {

// The parameters' values of Orsel_Person, in order; "(no database)" when it cannot be read.
QStringList parameterValues() {
    try {
        engine::Connection conn(servingConnStr());
        engine::Query query(conn);
        query.setSql(QStringLiteral("SELECT ParamValue FROM t_param ORDER BY ParamName"));
        QStringList values;
        for (query.open(); !query.eof(); query.next())
            values << query.value(0).toString();
        return values;
    } catch (const os::Error&) {
        return {QStringLiteral("(no database)")};
    }
}

// A program folder of its own with the seed backup and the connection string of the server.
struct ProgramFolder {
    QTemporaryDir folder;
    QString path() const { return folder.path() + u'/'; }
    Config config() const { return Config(path(), os::InstallSettings(), os::DataProtection()); }
};

} // namespace

class TestSetupJoin : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondServerJoinsTheInitialisedDatabase();
    void databaseMadeButEmptyIsNotJoined();

private:
    [[nodiscard]] bool prepareFolder(ProgramFolder& program) const;
    // Sets the database up from program's folder; false, the test failed, when it throws.
    [[nodiscard]] bool initialise(const ProgramFolder& program);

    std::unique_ptr<ConsoleTestSystem> system_;
    RecordingView view_;
    QString seedBackup_;
};

void TestSetupJoin::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
    QVERIFY(addInstallSettings(os::SystemRoot::installSettingsFile(), 0));
    QVERIFY(QDir().mkpath(os::InstallSettings().driveFolder(u'd') + u"/data"_qs));
    // A seed backup of a database that holds the parameters.
    QVERIFY(makeServingState());
    QVERIFY(executeAsAdministration(u"Orsel_Person"_qs,
                                    u"CREATE TABLE t_param (ParamName VARCHAR(20), "
                                    u"ParamValue INTEGER); INSERT INTO t_param VALUES "
                                    u"('Bill', 1), ('Card', 2)"_qs));
    seedBackup_ = system_->programFolder() + u"seed.dbk"_qs;
    QVERIFY(executeAsAdministration(u"master"_qs, u"BACKUP DATABASE Orsel_Person TO DISK = '"_qs +
                                                      seedBackup_ + u"' WITH INIT"_qs));
    QVERIFY(executeAsAdministration(u"master"_qs, u"DROP DATABASE Orsel_Person"_qs));
}

void TestSetupJoin::cleanup() {
    system_.reset();
}

bool TestSetupJoin::prepareFolder(ProgramFolder& program) const {
    program.config().write(Config::kConnStr, servingConnStr(u"master"_qs));
    return QFile::copy(seedBackup_, program.path() + u"Orsel_Person.dbk"_qs) ||
           test_support::fail(u"Cannot copy the seed backup"_qs);
}

bool TestSetupJoin::initialise(const ProgramFolder& program) {
    ConsoleCore console(program.path());
    console.attach(view_);
    try {
        dbadmin::initialiseDatabase(console.config(), console.programFolder());
        return true;
    } catch (const std::exception& e) {
        return test_support::fail(u"The setup failed at "_qs +
                                  program.config().read(Config::kInstallLog) + u": "_qs +
                                  QString::fromUtf8(e.what()));
    }
}

void TestSetupJoin::secondServerJoinsTheInitialisedDatabase() {
    ProgramFolder first, second;
    QVERIFY(prepareFolder(first) && prepareFolder(second));
    QVERIFY(initialise(first));
    QCOMPARE(parameterValues(), QStringList({"1", "2"}));
    // The first server has served: its data is the database's now.
    QVERIFY(executeAsAdministration(u"Orsel_Person"_qs, u"UPDATE t_param SET ParamValue = 7"_qs));

    QVERIFY(initialise(second));
    QCOMPARE(parameterValues(), QStringList({"7", "7"}));
    for (const ProgramFolder* program : {&first, &second}) {
        QCOMPARE(program->config().read(Config::kInitStat), u"init is ok"_qs);
        QVERIFY(program->config().read(Config::kConnStr).contains(u"Catalog=Orsel_Person"_qs));
    }
    QCOMPARE(second.config().read(Config::kInstallLog), u"Orsel_Person is initialised: joined"_qs);
}

void TestSetupJoin::databaseMadeButEmptyIsNotJoined() {
    ProgramFolder program;
    QVERIFY(prepareFolder(program));
    // A database of that name without the seed's tables is no HR database to serve.
    QVERIFY(executeAsAdministration(u"master"_qs, u"CREATE DATABASE Orsel_Person"_qs));
    ConsoleCore console(program.path());
    console.attach(view_);
    QVERIFY_THROWS_EXCEPTION(
        os::Error, dbadmin::initialiseDatabase(console.config(), console.programFolder()));
    QCOMPARE(program.config().read(Config::kInitStat), QString());
}

QTEST_GUILESS_MAIN(TestSetupJoin)
#include "tst_setup_join.moc"
