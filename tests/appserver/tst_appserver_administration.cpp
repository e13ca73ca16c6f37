// The engine's administration statements sent by a client: whichever way a client's SQL reaches
// the engine, each is refused with a clear error and nothing is written.
#include "appserver_fixture.h"
#include "engine/instance.h"
#include "file_helpers.h"

#include <QDir>
#include <QTest>

using test_support::fileContent;

namespace {

// The ways a client's statement text reaches the engine.
enum class ClientPath { Dosql, GetRecordsCommandText, Execute };

// Everything a statement could have written: the files it could name, and the data.
struct Witness {
    // Keyed by full path. A file that a statement creates with content then differs from the empty
    // entry recorded for the same path beforehand.
    QMap<QString, QByteArray> files; // a missing file reads empty
    QList<QVariantList> rows;

    // Compares the files and then the rows, which lets the test set two snapshots side by side in
    // one QCOMPARE.
    bool operator==(const Witness&) const = default;
};

} // namespace

// Lets the enum travel as a QTest data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(ClientPath)

class TestAppServerAdministration : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clientCannotRunAdministration_data();
    void clientCannotRunAdministration();

private:
    // The answer to the statement sent that way: the error's message, or empty when it ran.
    QString send(ClientPath path, const QString& statement);
    // Reads the rows through client_, so it needs a connected client.
    Witness witness();
    QString drive(const QString& relative) const { return fx_->engine().drivePath(relative); }

    // Declared before client_, so that the client is destroyed first even without cleanup().
    std::unique_ptr<AppServerFixture> fx_;
    std::unique_ptr<halvex::HalvexClient> client_;
};

void TestAppServerAdministration::init() {
    fx_ = std::make_unique<AppServerFixture>();
    QVERIFY(fx_->isValid());
    AppServerFixture::execute(
        QStringLiteral("CREATE TABLE t_bill (BillNo TEXT, Memo TEXT, Amount INTEGER);"
                       "INSERT INTO t_bill VALUES ('B1', 'backed up', 10);"));
    // The backup is taken while Memo is still 'backed up', and the update comes after it. A
    // restore that ran would therefore bring the old text back and show in the rows.
    EngineFixture::execute(QStringLiteral("master"),
                           QStringLiteral("BACKUP DATABASE Orsel_Person TO DISK = "
                                          "'d:\\data\\before.dbk'"));
    AppServerFixture::execute(QStringLiteral("UPDATE t_bill SET Memo = 'current'"));
    // Given known content, so that a backup written over it would change what witness() reads.
    QVERIFY(test_support::writeFile(drive(u"outside.txt"_qs), "not a database\n"));
    client_ = fx_->connect();
    QVERIFY(client_);
}

void TestAppServerAdministration::cleanup() {
    client_.reset();
    fx_.reset();
}

// Levels two ways of reporting an error: DOSQL returns the error text as its answer, while the
// other two paths raise RemoteError, whose message is returned here. An empty answer means that no
// error was reported.
QString TestAppServerAdministration::send(ClientPath path, const QString& statement) {
    try {
        switch (path) {
        case ClientPath::Dosql:
            return client_->callText(QStringLiteral("DOSQL"), {statement});
        case ClientPath::GetRecordsCommandText:
            client_->fetch(QStringLiteral("dspTemp"), statement);
            break;
        case ClientPath::Execute:
            client_->call(QStringLiteral("AS_Execute"),
                          {QStringLiteral("dspTemp"), statement, QVariant(), QVariant()});
            break;
        }
    } catch (const remote::RemoteError& e) {
        return e.message();
    }
    return {};
}

Witness TestAppServerAdministration::witness() {
    Witness w;
    const QString catalog = engine::instanceFolder(engine::kDefaultInstance) + u"/master.db"_qs;
    // The settings file, the catalog and outside.txt would show an overwrite. The last two paths
    // are the ones named by the CREATE DATABASE row and by the backup to a new file, so they would
    // show a creation.
    for (const QString& file : {fx_->config().filePath(), catalog, drive(u"outside.txt"_qs),
                                drive(u"data/evil.mdf"_qs), drive(u"new.dbk"_qs)})
        w.files.insert(file, fileContent(file));
    w.rows = client_->fetch(QStringLiteral("dspTemp"), QStringLiteral("select * from t_bill")).rows;
    return w;
}

void TestAppServerAdministration::clientCannotRunAdministration_data() {
    QTest::addColumn<QString>("statement"); // %1: quillan.ini, %2: the catalog
    QTest::addColumn<QString>("verb");
    QTest::addColumn<ClientPath>("path");
    // The client's dialect: SQL Server's refuses the statement as one it does not translate,
    // the engine's own leaves it to the engine, which refuses it to a client.
    QTest::addColumn<QString>("dialect");
    const QList<std::tuple<const char*, QString, QString>> statements = {
        {"create", u"CREATE DATABASE Evil ON (FILENAME = 'd:\\data\\evil.mdf')"_qs,
         u"CREATE DATABASE"_qs},
        {"drop", u"drop database Orsel_Person"_qs, u"DROP DATABASE"_qs},
        {"backup over a text file",
         u"BACKUP DATABASE Orsel_Person TO DISK = 'd:\\outside.txt' WITH INIT"_qs, u"BACKUP"_qs},
        {"backup over quillan.ini", u"BACKUP DATABASE Orsel_Person TO DISK = '%1' WITH INIT"_qs,
         u"BACKUP"_qs},
        {"backup over the catalog",
         u"-- nightly\nBACKUP DATABASE Orsel_Person TO DISK = '%2' WITH INIT"_qs, u"BACKUP"_qs},
        {"backup to a new file", u"/* x */ backup database Orsel_Person to disk = 'd:\\new.dbk'"_qs,
         u"BACKUP"_qs},
        {"restore", u"RESTORE DATABASE Orsel_Person FROM DISK = 'd:\\data\\before.dbk'"_qs,
         u"RESTORE"_qs}};
    const QList<std::pair<const char*, ClientPath>> paths = {
        {"DOSQL", ClientPath::Dosql},
        {"AS_GetRecords command text", ClientPath::GetRecordsCommandText},
        {"AS_Execute", ClientPath::Execute}};
    for (const auto& [name, statement, verb] : statements) {
        for (const auto& [pathName, path] : paths) {
            for (const char* dialect : {"tsql", "native"})
                QTest::addRow("%s, %s, %s", name, pathName, dialect)
                    << statement << verb << path << QString::fromLatin1(dialect);
        }
    }
}

void TestAppServerAdministration::clientCannotRunAdministration() {
    QFETCH(QString, statement);
    QFETCH(QString, verb);
    QFETCH(ClientPath, path);
    QFETCH(QString, dialect);
    AppServerFixture::setClientSqlDialect(dialect);
    client_ = fx_->connect();
    QVERIFY(client_);
    statement = statement.arg(fx_->config().filePath(),
                              engine::instanceFolder(engine::kDefaultInstance) + u"/master.db"_qs);
    const Witness before = witness();

    const QString answer = send(path, statement);
    const QString refusal = dialect == u"native"
                                ? u"Permission denied: "_qs + verb + u" is an administration "_qs
                                : verb + u" is not supported by the server's SQL translation."_qs;
    QVERIFY2(answer.startsWith(refusal), qPrintable(answer));

    QCOMPARE(witness(), before);
    QCOMPARE(before.rows.value(0).value(1).toString(), u"current"_qs);
    // The client's connection goes on, and so does the engine.
    QCOMPARE(client_->callText(QStringLiteral("DOSQL"), {u"update t_bill set Amount = 11"_qs}),
             QString());
    AppServerFixture::execute(QStringLiteral("SELECT * FROM t_bill"));
}

QTEST_GUILESS_MAIN(TestAppServerAdministration)
#include "tst_appserver_administration.moc"
