// Who may use what the engine makes: the catalog (which holds the logins' hashes), the databases'
// files, backups and their folders are for the engine's user alone whatever the umask, and an
// installation whose files are open to others is narrowed after its service's next start.
#include "engine/connection.h"
#include "engine/instance.h"
#include "engine_fixture.h"
#include "file_modes.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using test_support::notOwnerOnly;

namespace {

const QString kCreation =
    QStringLiteral("CREATE DATABASE Orsel_Person ON (NAME = 'Orsel_Person', FILENAME = "
                   "'d:\\data\\Orsel_Person.MDF') LOG ON (NAME = 'Orsel_Person_Log', FILENAME = "
                   "'d:\\data\\Orsel_Person_Log.LDF')");

// The instance's folder with everything in it, and the files in the data folder of drive D:.
QStringList engineFiles(const EngineFixture& fixture) {
    QStringList paths = test_support::folderTree(engine::instanceFolder(engine::kDefaultInstance));
    QDirIterator inData(fixture.drivePath(u"data"_qs), QDir::Files | QDir::Hidden);
    while (inData.hasNext())
        paths.append(inData.next());
    return paths;
}

} // namespace

class TestEngineFileModes : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { fixture_.reset(); }

    void madeForTheOwnerAlone_data();
    void madeForTheOwnerAlone();
    void narrowedAfterTheNextStart();

private:
    // Installs and starts the instance, makes a database in the data folder of drive D: and one
    // in the instance's own, and backs the first up to both places.
    void install();

    std::unique_ptr<EngineFixture> fixture_;
};

void TestEngineFileModes::install() {
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
    EngineFixture::execute(u"master"_qs, kCreation);
    EngineFixture::execute(u"master"_qs, u"CREATE DATABASE Other"_qs);
    EngineFixture::execute(u"Orsel_Person"_qs, u"CREATE TABLE t (v); INSERT INTO t VALUES (1)"_qs);
    EngineFixture::execute(u"master"_qs,
                           u"BACKUP DATABASE Orsel_Person TO DISK = 'd:\\data\\full.dbk'"_qs);
    EngineFixture::execute(u"master"_qs, u"BACKUP DATABASE Orsel_Person TO DISK = 'in.dbk'"_qs);
}

void TestEngineFileModes::madeForTheOwnerAlone_data() {
    QTest::addColumn<uint>("umask");
    QTest::newRow("umask 0022") << 022u;
    QTest::newRow("umask 0000") << 0u;
}

void TestEngineFileModes::madeForTheOwnerAlone() {
    QFETCH(uint, umask);
    const test_support::ScopedUmask mask(umask);
    install();

    const QStringList files = engineFiles(*fixture_);
    const QString instance = engine::instanceFolder(engine::kDefaultInstance);
    for (const QString& made :
         {instance + u"/master.db"_qs, instance + u"/data"_qs, instance + u"/backup/in.dbk"_qs,
          fixture_->drivePath(u"data/Orsel_Person.MDF"_qs),
          fixture_->drivePath(u"data/Orsel_Person_Log.LDF"_qs),
          fixture_->drivePath(u"data/full.dbk"_qs)})
        QVERIFY2(files.contains(made), qPrintable(made));
    QCOMPARE(notOwnerOnly(files), QStringList());
}

// An installation made while its files were created open to others: after a stop and a start of
// its service, the first connection narrows them.
void TestEngineFileModes::narrowedAfterTheNextStart() {
    install();
    // The backup in the data folder of drive D: is no file of the instance's own.
    QVERIFY(QFile::remove(fixture_->drivePath(u"data/full.dbk"_qs)));
    fixture_->stopService();
    const QStringList files = engineFiles(*fixture_);
    for (const QString& path : files) {
        const mode_t open = QFileInfo(path).isDir() ? 0755 : 0644;
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), open), 0);
    }
    QCOMPARE(notOwnerOnly(files).size(), files.size());

    fixture_->startService();
    engine::Connection(EngineFixture::connectionString(u"Orsel_Person"_qs)).open();

    QCOMPARE(notOwnerOnly(files), QStringList());
}

QTEST_GUILESS_MAIN(TestEngineFileModes)
#include "tst_engine_file_modes.moc"
