// The Debian package as the build makes it, unpacked into a temporary root with dpkg -x: every file
// where the server and its administrators look for it, with its mode and owned by root; the
// control fields and maintainer scripts; the unit verified by systemd-analyze inside that root;
// the unpacked server starting; the dependencies of every program it installs or writes out; and
// lintian finding no error.
#include "child_processes.h"
#include "file_modes.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using test_support::Finished;
using test_support::runToEnd;

namespace {

const QString kPackage = QStringLiteral(DEB_FILE);

} // namespace

class TestDebianPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void placesAndModes_data();
    void placesAndModes();
    void everythingBelongsToRoot();
    void controlFieldsAndScripts();
    void unitVerifies();
    void unpackedServerStarts();
    void dependsOnWhatEveryProgramNeeds();
    void programsAreHardened_data();
    void programsAreHardened();
    void lintianFindsNoError();

private:
    QTemporaryDir root_;
};

void TestDebianPackage::initTestCase() {
    QVERIFY2(QFileInfo(kPackage).isFile(), qPrintable(kPackage + u" is missing"_qs));
    QVERIFY(root_.isValid());
    const Finished unpacked = runToEnd(u"dpkg"_qs, {u"-x"_qs, kPackage, root_.path()});
    QVERIFY2(unpacked.exitCode == 0, unpacked.err.constData());
}

void TestDebianPackage::placesAndModes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("mode");
    const QString program = u"var/lib/vevuvevod/program/"_qs;
    QTest::newRow("the server") << program + u"vevuvevod"_qs << 0755;
    QTest::newRow("the engine archive") << program + u"quillanpersonmsde.rar"_qs << 0644;
    QTest::newRow("the seed backup") << program + u"Orsel_Person.dbk"_qs << 0644;
    QTest::newRow("the control command") << u"usr/bin/vevuvevodctl"_qs << 0755;
    QTest::newRow("the client") << u"usr/bin/halvex-cli"_qs << 0755;
    QTest::newRow("protect-secret") << u"usr/lib/vevuvevod/protect-secret"_qs << 0755;
    QTest::newRow("the unit") << u"lib/systemd/system/vevuvevod.service"_qs << 0644;
    QTest::newRow("the default settings") << u"usr/share/vevuvevod/install.ini"_qs << 0644;
    QTest::newRow("Qt's texts in Chinese")
        << u"usr/share/vevuvevod/translations/qtbase_zh_CN.qm"_qs << 0644;
    QTest::newRow("copyright") << u"usr/share/doc/vevuvevod/copyright"_qs << 0644;
    QTest::newRow("changelog") << u"usr/share/doc/vevuvevod/changelog.gz"_qs << 0644;
    QTest::newRow("README") << u"usr/share/doc/vevuvevod/README.md"_qs << 0644;
}

void TestDebianPackage::placesAndModes() {
    QFETCH(QString, path);
    QFETCH(int, mode);
    const QString file = root_.filePath(path);
    QVERIFY2(QFileInfo(file).isFile(), qPrintable(path));
    QCOMPARE(test_support::octal(test_support::permissionsOf(file)), test_support::octal(mode));
}

// The package's own listing, so that the owner does not depend on who runs the test.
void TestDebianPackage::everythingBelongsToRoot() {
    const Finished listing = runToEnd(u"dpkg-deb"_qs, {u"--contents"_qs, kPackage});
    QCOMPARE(listing.exitCode, 0);
    const QStringList lines = QString::fromUtf8(listing.out).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    for (const QString& line : lines)
        QVERIFY2(line.section(u' ', 1, 1, QString::SectionSkipEmpty) == u"root/root"_qs,
                 qPrintable(line));
    // Only what the package places: no build or test files.
    QVERIFY(!listing.out.contains("tst_"));
}

void TestDebianPackage::controlFieldsAndScripts() {
    const Finished fields = runToEnd(u"dpkg-deb"_qs, {u"--field"_qs, kPackage});
    QCOMPARE(fields.exitCode, 0);
    const QString text = QString::fromUtf8(fields.out);
    QVERIFY2(text.contains(u"Package: vevuvevod\n"_qs), qPrintable(text));
    QVERIFY2(text.contains(u"Version: " PROJECT_VERSION "\n"_qs), qPrintable(text));
    for (const QString& dependency : {u"adduser"_qs, u"init-system-helpers"_qs, u"libqt6core6"_qs})
        QVERIFY2(text.contains(QRegularExpression(u"Depends: .*\\b"_qs + dependency)),
                 qPrintable(dependency));
    // A service without a window needs no fonts, and carries the one file of Qt's translations
    // that it reads.
    for (const QString& heavy : {u"fonts-"_qs, u"qt6-translations-l10n"_qs})
        QVERIFY2(!text.contains(heavy), qPrintable(heavy));

    QTemporaryDir control;
    QVERIFY(runToEnd(u"dpkg-deb"_qs, {u"--control"_qs, kPackage, control.path()}).exitCode == 0);
    for (const QString& script : {u"postinst"_qs, u"prerm"_qs, u"postrm"_qs}) {
        const QString path = control.filePath(script);
        QCOMPARE(test_support::octal(test_support::permissionsOf(path)), u"0755"_qs);
        const Finished syntax = runToEnd(u"sh"_qs, {u"-n"_qs, path});
        QVERIFY2(syntax.exitCode == 0,
                 qPrintable(script + u": "_qs + QString::fromUtf8(syntax.err)));
    }
}

// Verified inside the unpacked root, where the unit's program exists, with the system's targets
// that every service is ordered against.
void TestDebianPackage::unitVerifies() {
    const QString units = root_.filePath(u"lib/systemd/system"_qs);
    for (const QFileInfo& target :
         QDir(u"/lib/systemd/system"_qs).entryInfoList({u"*.target"_qs}, QDir::Files)) {
        const QString copy = units + u'/' + target.fileName();
        QVERIFY(QFileInfo::exists(copy) || QFile::copy(target.filePath(), copy));
    }
    const Finished verify =
        runToEnd(u"systemd-analyze"_qs,
                 {u"verify"_qs, u"--root="_qs + root_.path(), units + u"/vevuvevod.service"_qs});
    QVERIFY2(verify.exitCode == 0 && verify.out.isEmpty() && verify.err.isEmpty(),
             (verify.out + verify.err).constData());
}

// The unpacked, stripped programs find their libraries and run.
void TestDebianPackage::unpackedServerStarts() {
    for (const QString& program :
         {u"var/lib/vevuvevod/program/vevuvevod"_qs, u"usr/bin/vevuvevodctl"_qs,
          u"usr/bin/halvex-cli"_qs, u"usr/lib/vevuvevod/protect-secret"_qs}) {
        const Finished version = runToEnd(root_.filePath(program), {u"--version"_qs});
        QVERIFY2(version.exitCode == 0 && !version.out.isEmpty(),
                 qPrintable(program + u": "_qs + QString::fromUtf8(version.err)));
    }
}

// The libraries' packages that dpkg-shlibdeps finds for the programs the package installs and for
// those the server carries inside itself and writes out (sconn, rar): every one is a dependency.
void TestDebianPackage::dependsOnWhatEveryProgramNeeds() {
    const QTemporaryDir work;
    QVERIFY(QDir().mkpath(work.filePath(u"debian"_qs)));
    QFile control(work.filePath(u"debian/control"_qs));
    QVERIFY(control.open(QIODevice::WriteOnly));
    control.close();
    QStringList arguments{u"-O"_qs};
    for (const QString& program :
         {root_.filePath(u"var/lib/vevuvevod/program/vevuvevod"_qs),
          root_.filePath(u"usr/bin/vevuvevodctl"_qs), root_.filePath(u"usr/bin/halvex-cli"_qs),
          u"" SCONN_PROGRAM ""_qs, u"" RAR_PROGRAM ""_qs})
        arguments << u"-e"_qs + program;
    QProcess shlibdeps;
    shlibdeps.setWorkingDirectory(work.path());
    shlibdeps.start(u"dpkg-shlibdeps"_qs, arguments);
    QVERIFY(shlibdeps.waitForFinished(120000));
    QCOMPARE(shlibdeps.exitCode(), 0);
    const QString needed = QString::fromUtf8(shlibdeps.readAllStandardOutput()).trimmed();
    QVERIFY2(needed.startsWith(u"shlibs:Depends="_qs), qPrintable(needed));

    const Finished depends = runToEnd(u"dpkg-deb"_qs, {u"-f"_qs, kPackage, u"Depends"_qs});
    QCOMPARE(depends.exitCode, 0);
    QStringList declared;
    for (const QString& item : QString::fromUtf8(depends.out).split(u','))
        declared << item.trimmed().section(u' ', 0, 0);
    const QStringList neededPackages = needed.mid(15).split(u',');
    QVERIFY(neededPackages.size() > 3);
    for (const QString& item : neededPackages) {
        const QString package = item.trimmed().section(u' ', 0, 0);
        QVERIFY2(declared.contains(package), qPrintable(package + u" is not a dependency"_qs));
    }
    QVERIFY(declared.contains(u"libarchive13"_qs));
}

void TestDebianPackage::programsAreHardened_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("the server") << u"var/lib/vevuvevod/program/vevuvevod"_qs;
    QTest::newRow("the control command") << u"usr/bin/vevuvevodctl"_qs;
    QTest::newRow("the client") << u"usr/bin/halvex-cli"_qs;
}

// Debian's hardening: relocations bound at load and read-only (BIND_NOW, RELRO), and the stack
// protector's check linked in.
void TestDebianPackage::programsAreHardened() {
    QFETCH(QString, program);
    const QString path = root_.filePath(program);
    const Finished dynamic = runToEnd(u"readelf"_qs, {u"--dynamic"_qs, u"--wide"_qs, path});
    QCOMPARE(dynamic.exitCode, 0);
    QVERIFY2(dynamic.out.contains("BIND_NOW"), dynamic.out.constData());
    const Finished headers = runToEnd(u"readelf"_qs, {u"--program-headers"_qs, u"--wide"_qs, path});
    QVERIFY(headers.out.contains("GNU_RELRO"));
    const Finished symbols = runToEnd(u"readelf"_qs, {u"--dyn-syms"_qs, u"--wide"_qs, path});
    QVERIFY(symbols.out.contains("__stack_chk_fail"));
}

// Pedantic: no error and no warning.
void TestDebianPackage::lintianFindsNoError() {
    const Finished lintian = runToEnd(
        u"lintian"_qs, {u"--pedantic"_qs, u"--fail-on"_qs, u"error,warning"_qs, kPackage}, 300000);
    QVERIFY2(lintian.exitCode == 0, (lintian.out + lintian.err).constData());
}

QTEST_GUILESS_MAIN(TestDebianPackage)
#include "tst_debian_package.moc"
