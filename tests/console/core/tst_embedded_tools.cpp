// The embedded tools: written out byte for byte with the run bit, only when missing.
#include "console/core/embedded_tools.h"
#include "console/core/process_utils.h"
#include "os/error.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

void writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// A program folder whose path holds blanks.
struct ProgramFolder {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("hr server/program files/")); }
    ProgramFolder() { QDir().mkpath(path()); }
};

} // namespace

class TestEmbeddedTools : public QObject {
    Q_OBJECT
private slots:
    void carriesTheBuiltTools();
    void writesMissingToolsByteForByteWithRunBit();
    void neverReplacesAnExistingFile_data();
    void neverReplacesAnExistingFile();
    void reportsFileThatCannotBeCreated();
};

void TestEmbeddedTools::carriesTheBuiltTools() {
    const QList<EmbeddedTool> tools = embeddedTools();
    const auto rar = std::find_if(tools.cbegin(), tools.cend(), [](const EmbeddedTool& tool) {
        return tool.fileName == QStringLiteral("rar");
    });
    QVERIFY(rar != tools.cend());
    QCOMPARE(fileContent(rar->resourcePath), fileContent(QStringLiteral(RAR_PROGRAM)));
}

void TestEmbeddedTools::writesMissingToolsByteForByteWithRunBit() {
    ProgramFolder folder;
    ExtractEmbeddedTools(folder.path());

    const QString rar = folder.path() + QStringLiteral("rar");
    QCOMPARE(fileContent(rar), fileContent(QStringLiteral(RAR_PROGRAM)));
    QVERIFY(QFile::permissions(rar) & QFile::ExeOwner);
    QCOMPARE(fileContent(folder.path() + QStringLiteral("sconn")),
             fileContent(QStringLiteral(SCONN_PROGRAM)));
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

void TestEmbeddedTools::neverReplacesAnExistingFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QFile::Permissions>("permissions");

    QTest::newRow("another program") << QByteArray("#!/bin/sh\necho old version\n")
                                     << (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTest::newRow("empty file") << QByteArray() << (QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("read-only file") << QByteArray("old") << QFile::Permissions(QFile::ReadOwner);
}

void TestEmbeddedTools::neverReplacesAnExistingFile() {
    QFETCH(QByteArray, content);
    QFETCH(QFile::Permissions, permissions);

    ProgramFolder folder;
    const QString rar = folder.path() + QStringLiteral("rar");
    writeFile(rar, content, permissions);

    ExtractEmbeddedTools(folder.path());
    ExtractEmbeddedTools(folder.path());

    QCOMPARE(fileContent(rar), content);
    // The owner, group and other bits (the user bits only repeat the owner's for the owner).
    const QFile::Permissions modeBits(0x7077);
    QCOMPARE(QFile::permissions(rar) & modeBits, permissions & modeBits);
}

void TestEmbeddedTools::reportsFileThatCannotBeCreated() {
    // Root may write anywhere; no one can create a file below a regular file.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("plain file")), "x",
              QFile::ReadOwner | QFile::WriteOwner);
    const QString folder = dir.filePath(QStringLiteral("plain file/program folder/"));

    try {
        ExtractEmbeddedTools(folder);
        QFAIL("no failure reported");
    } catch (const os::Error& error) {
        // The socket server is the first tool written.
        QCOMPARE(error.message(), QStringLiteral("Cannot create file ") + folder + "sconn");
    }
}

QTEST_GUILESS_MAIN(TestEmbeddedTools)
#include "tst_embedded_tools.moc"
