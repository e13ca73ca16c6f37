// The engine installation's routines in a temporary system root: what must ship beside the
// executable, the places on drive C: (none without the drive), the copies with their modes, and
// the archiver's command line.
#include "console_test_support.h"
#include "dbadmin/engine_installation.h"
#include "file_helpers.h"
#include "file_modes.h"

#include <QTest>
#include <memory>

class TestEngineInstallation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyShippedFileIsNeeded_data();
    void everyShippedFileIsNeeded();
    void placesNeedDriveC();
    void copiesReplaceEarlierOnes_data();
    void copiesReplaceEarlierOnes();
    void extractionIsQuietAndOverwrites();

private:
    QString program(const QString& name) const { return system_->programFolder() + name; }
    QString driveC(const QString& relative) const {
        return os::InstallSettings().driveFolder(u'c') + u'/' + relative;
    }

    std::unique_ptr<ConsoleTestSystem> system_;
};

void TestEngineInstallation::init() {
    system_ = std::make_unique<ConsoleTestSystem>();
    QVERIFY(system_->isValid());
}

void TestEngineInstallation::cleanup() {
    system_.reset();
}

void TestEngineInstallation::everyShippedFileIsNeeded_data() {
    QTest::addColumn<QString>("missing"); // empty: none
    QTest::newRow("the engine archive") << "quillanpersonmsde.rar";
    QTest::newRow("the seed backup") << "Orsel_Person.dbk";
    QTest::newRow("the archiver") << "rar";
    QTest::newRow("none") << QString();
}

void TestEngineInstallation::everyShippedFileIsNeeded() {
    QFETCH(QString, missing);
    for (const QString& name : {u"quillanpersonmsde.rar"_qs, u"Orsel_Person.dbk"_qs, u"rar"_qs}) {
        if (name != missing)
            QVERIFY(test_support::writeFile(program(name), "x"));
    }

    QCOMPARE(dbadmin::shippedFilesPresent(system_->programFolder()), missing.isEmpty());
}

void TestEngineInstallation::placesNeedDriveC() {
    QCOMPARE(dbadmin::installationPlaces(system_->programFolder()), std::nullopt);
    QVERIFY(QDir().mkpath(driveC(QString())));

    const auto places = dbadmin::installationPlaces(system_->programFolder());

    QVERIFY(places);
    QCOMPARE(places->archiver, driveC(u"rar"_qs));
    QCOMPARE(places->archive, driveC(u"quillanpersonmsde.rar"_qs));
    QCOMPARE(QDir::cleanPath(places->folder), driveC(u"quillanpersonmsde"_qs));
    QCOMPARE(places->setupProgram, driveC(u"quillanpersonmsde/setup"_qs));
}

void TestEngineInstallation::copiesReplaceEarlierOnes_data() {
    QTest::addColumn<bool>("shipped");
    QTest::newRow("shipped") << true;
    QTest::newRow("nothing shipped") << false;
}

void TestEngineInstallation::copiesReplaceEarlierOnes() {
    QFETCH(bool, shipped);
    QVERIFY(QDir().mkpath(driveC(QString())));
    QVERIFY(test_support::writeFile(driveC(u"rar"_qs), "old archiver"));
    QVERIFY(test_support::writeFile(driveC(u"quillanpersonmsde.rar"_qs), "old archive"));
    if (shipped) {
        QVERIFY(test_support::writeFile(program(u"rar"_qs), "archiver"));
        QVERIFY(test_support::writeFile(program(u"quillanpersonmsde.rar"_qs), "archive"));
    }
    const auto places = dbadmin::installationPlaces(system_->programFolder());
    QVERIFY(places);

    QCOMPARE(dbadmin::copyInstallationFiles(system_->programFolder(), *places), shipped);

    QCOMPARE(test_support::fileContent(places->archiver),
             shipped ? QByteArray("archiver") : QByteArray("old archiver"));
    QCOMPARE(test_support::fileContent(places->archive),
             shipped ? QByteArray("archive") : QByteArray("old archive"));
    if (shipped) {
        QCOMPARE(test_support::octal(test_support::permissionsOf(places->archiver)), u"0755"_qs);
        QCOMPARE(test_support::octal(test_support::permissionsOf(places->archive)), u"0600"_qs);
    }
}

void TestEngineInstallation::extractionIsQuietAndOverwrites() {
    QCOMPARE(
        dbadmin::extractionArguments(u"/c/quillanpersonmsde.rar"_qs, u"/c/quillanpersonmsde"_qs),
        QStringList(
            {"x", "-o+", "-ibck", "-y", "/c/quillanpersonmsde.rar", "/c/quillanpersonmsde/"}));
}

QTEST_GUILESS_MAIN(TestEngineInstallation)
#include "tst_engine_installation.moc"
