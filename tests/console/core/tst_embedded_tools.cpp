// The embedded tools: written out byte for byte with the run bit when missing or different, never
// while one runs from the folder.
#include "console/core/embedded_tools.h"
#include "console/core/process_utils.h"
#include "file_helpers.h"
#include "os/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

[[nodiscard]] bool writeFile(const QString& path, const QByteArray& content,
                             QFile::Permissions permissions) {
    return test_support::writeFile(path, content) && QFile::setPermissions(path, permissions);
}

// A program folder whose path holds blanks. Check isValid() before relying on it.
struct ProgramFolder {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("hr server/program files/")); }
    bool isValid() const { return dir.isValid() && QDir().mkpath(path()); }
};

} // namespace

class TestEmbeddedTools : public QObject {
    Q_OBJECT
private slots:
    void carriesTheBuiltTools();
    void writesMissingToolsByteForByteWithRunBit();
    void replacesAFileThatDiffers_data();
    void replacesAFileThatDiffers();
    void leavesTheSameFileAndARunningOne();
    void reportsFileThatCannotBeCreated();
    void removesWhatAKilledWriteLeft();
};

void TestEmbeddedTools::carriesTheBuiltTools() {
    const QList<EmbeddedTool> tools = embeddedTools();
    const auto rar = std::find_if(tools.cbegin(), tools.cend(), [](const EmbeddedTool& tool) {
        return tool.fileName == QStringLiteral("rar");
    });
    QVERIFY(rar != tools.cend());
    QCOMPARE(test_support::fileContent(rar->resourcePath),
             test_support::fileContent(QStringLiteral(RAR_PROGRAM)));
}

void TestEmbeddedTools::writesMissingToolsByteForByteWithRunBit() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    ExtractEmbeddedTools(folder.path());

    const QString rar = folder.path() + QStringLiteral("rar");
    QCOMPARE(test_support::fileContent(rar),
             test_support::fileContent(QStringLiteral(RAR_PROGRAM)));
    QVERIFY(QFile::permissions(rar) & QFile::ExeOwner);
    QCOMPARE(test_support::fileContent(folder.path() + QStringLiteral("sconn")),
             test_support::fileContent(QStringLiteral(SCONN_PROGRAM)));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("rar"), QStringLiteral("sconn")}));

    // The written file is the program itself: it runs, from a folder with blanks, and rejects
    // an empty command line with its user-error code.
    QProcess run;
    run.start(rar, {});
    QVERIFY(run.waitForFinished());
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 7);
}

void TestEmbeddedTools::replacesAFileThatDiffers_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QFile::Permissions>("permissions");

    QTest::newRow("another program") << QByteArray("#!/bin/sh\necho old version\n")
                                     << (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTest::newRow("empty file") << QByteArray() << (QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("read-only file") << QByteArray("old") << QFile::Permissions(QFile::ReadOwner);
}

// An older version, or a damaged file, left by an earlier server.
void TestEmbeddedTools::replacesAFileThatDiffers() {
    QFETCH(QByteArray, content);
    QFETCH(QFile::Permissions, permissions);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString rar = folder.path() + QStringLiteral("rar");
    QVERIFY(writeFile(rar, content, permissions));

    ExtractEmbeddedTools(folder.path());

    QCOMPARE(test_support::fileContent(rar),
             test_support::fileContent(QStringLiteral(RAR_PROGRAM)));
    QVERIFY(QFile::permissions(rar) & QFile::ExeOwner);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("rar"), QStringLiteral("sconn")}));
}

// The file that holds the carried bytes is not written again (the same file stays), and one that
// a process runs from the folder stays until it has ended.
void TestEmbeddedTools::leavesTheSameFileAndARunningOne() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    ExtractEmbeddedTools(folder.path());
    const QString rar = folder.path() + QStringLiteral("rar");
    const QString sconn = folder.path() + QStringLiteral("sconn");
    const QDateTime written = QFileInfo(rar).lastModified();
    QFile handle(rar);
    QVERIFY(handle.open(QIODevice::ReadWrite));
    QVERIFY(handle.setFileTime(written.addDays(-1), QFileDevice::FileModificationTime));
    handle.close();
    QVERIFY(QFile::remove(sconn));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), sconn));
    QProcess running;
    running.start(sconn, {QStringLiteral("600")});
    QVERIFY(running.waitForStarted());

    ExtractEmbeddedTools(folder.path());

    QCOMPARE(QFileInfo(rar).lastModified(), written.addDays(-1));
    QCOMPARE(test_support::fileContent(sconn), test_support::fileContent(u"/bin/sleep"_qs));
    running.kill();
    running.waitForFinished();
    ExtractEmbeddedTools(folder.path());
    QCOMPARE(test_support::fileContent(sconn),
             test_support::fileContent(QStringLiteral(SCONN_PROGRAM)));
}

void TestEmbeddedTools::reportsFileThatCannotBeCreated() {
    // Root may write anywhere; no one can create a file below a regular file.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("plain file")), "x",
                      QFile::ReadOwner | QFile::WriteOwner));
    const QString folder = dir.filePath(QStringLiteral("plain file/program folder/"));

    try {
        ExtractEmbeddedTools(folder);
        QFAIL("no failure reported");
    } catch (const os::Error& error) {
        // The socket server is the first tool written.
        QCOMPARE(error.message(), QStringLiteral("Cannot create file ") + folder + "sconn");
    }
}

// A start that was killed while writing a tool left its temporary file; the next start removes
// it, and leaves a link planted at a temporary name, and the file it leads to, as they are.
void TestEmbeddedTools::removesWhatAKilledWriteLeft() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString victim = folder.dir.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "keep", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(writeFile(folder.path() + QStringLiteral(".rar.tmp-00000000deadbeef"),
                      "\x7f"
                      "ELF",
                      QFile::ReadOwner | QFile::WriteOwner));
    const QString link = folder.path() + QStringLiteral(".sconn.tmp-0123456789abcdef");
    QVERIFY(QFile::link(victim, link));

    ExtractEmbeddedTools(folder.path());

    QCOMPARE(QDir(folder.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral(".sconn.tmp-0123456789abcdef"), QStringLiteral("rar"),
                          QStringLiteral("sconn")}));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(test_support::fileContent(victim), QByteArray("keep"));
    QCOMPARE(test_support::fileContent(folder.path() + QStringLiteral("rar")),
             test_support::fileContent(QStringLiteral(RAR_PROGRAM)));
}

QTEST_GUILESS_MAIN(TestEmbeddedTools)
#include "tst_embedded_tools.moc"
