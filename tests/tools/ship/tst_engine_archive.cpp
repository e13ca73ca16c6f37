// The engine archive as the build made it: the real rar unpacks it with the command line of setup
// step 1, and what comes out is the engine setup program alone, which installs the engine.
#include "engine/connection.h"
#include "engine/instance.h"
#include "os/data_protection.h"
#include "os/install_settings.h"
#include "os/service_manager.h"
#include "test_system_root.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("Archive-Sa#1");

// Runs program to its end; its exit code, or -1 when it did not end normally within a minute.
int exitCodeOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

class TestEngineArchive : public QObject {
    Q_OBJECT
private slots:
    void unpackedSetupInstallsTheEngine();
};

void TestEngineArchive::unpackedSetupInstallsTheEngine() {
    const test_support::TestSystemRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.writeInstallSettings(
        "EngineAdminPassword=" + os::DataProtection().protect(kPassword).toUtf8() + "\n"));
    // c:\quillanpersonmsde\ of setup step 1.
    const QString destination = os::InstallSettings().driveFolder(u'c') + u"/quillanpersonmsde/"_qs;
    QCOMPARE(exitCodeOf(QStringLiteral(RAR_PROGRAM), {u"x"_qs, u"-o+"_qs, u"-ibck"_qs, u"-y"_qs,
                                                      QStringLiteral(ENGINE_ARCHIVE), destination}),
             0);

    // The setup program and nothing else: no password or settings travel with it.
    QCOMPARE(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"setup"_qs});
    QVERIFY(QFileInfo(destination + u"setup"_qs).isExecutable());

    QCOMPARE(exitCodeOf(destination + u"setup"_qs, {u"/quiet"_qs}), 0);
    QVERIFY(engine::instanceExists(engine::kDefaultInstance));
    os::ServiceManager().start(engine::engineServiceName(engine::kDefaultInstance));
    engine::Connection master(u"Provider=SQLOLEDB.1;Data Source=127.0.0.1\\QUILLANPERSON;"
                              u"User ID=sa;Initial Catalog=master;Password="_qs +
                              kPassword);
    master.open();
}

QTEST_GUILESS_MAIN(TestEngineArchive)
#include "tst_engine_archive.moc"
