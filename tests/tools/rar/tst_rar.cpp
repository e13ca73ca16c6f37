// The archiver program: archives written here with libarchive, unpacked by the real rar binary.
#include "file_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>

using test_support::fileContent;
using test_support::writeFile;

namespace {

// The helpers below fill this by position, so the order of the fields matters. mode holds
// permission bits only; the file type comes from kind.
struct Entry {
    enum Kind { File, Folder, SymbolicLink, HardLink };
    Kind kind = File;
    QByteArray path;
    QByteArray data; // the file's content or the link's target
    int mode = 0644;
};

Entry file(const QByteArray& path, const QByteArray& content, int mode = 0644) {
    return {Entry::File, path, content, mode};
}
Entry folder(const QByteArray& path) {
    return {Entry::Folder, path, {}, 0755};
}
Entry symbolicLink(const QByteArray& path, const QByteArray& target) {
    return {Entry::SymbolicLink, path, target, 0777};
}
Entry hardLink(const QByteArray& path, const QByteArray& target) {
    return {Entry::HardLink, path, target, 0644};
}

struct Format {
    QByteArray name;   // libarchive's format name
    QByteArray filter; // libarchive's filter name, or empty
};

// archive_write_free() also closes an archive that is still open, so the early returns in
// writeArchive() leak nothing.
struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

bool addEntry(archive* writer, const Entry& entry) {
    std::unique_ptr<archive_entry, EntryFree> header(archive_entry_new());
    archive_entry_set_pathname(header.get(), entry.path.constData());
    archive_entry_set_perm(header.get(), entry.mode);
    // A hard link is stored as a regular file; the target set below is what makes it a link.
    archive_entry_set_filetype(header.get(), entry.kind == Entry::Folder         ? AE_IFDIR
                                             : entry.kind == Entry::SymbolicLink ? AE_IFLNK
                                                                                 : AE_IFREG);
    if (entry.kind == Entry::SymbolicLink)
        archive_entry_set_symlink(header.get(), entry.data.constData());
    if (entry.kind == Entry::HardLink)
        archive_entry_set_hardlink(header.get(), entry.data.constData());
    // The size has to be known before the header is written, since libarchive accepts no more data
    // than the header declares. Links and folders carry no data.
    if (entry.kind == Entry::File)
        archive_entry_set_size(header.get(), entry.data.size());
    if (archive_write_header(writer, header.get()) != ARCHIVE_OK)
        return false;
    // archive_write_data() returns the bytes taken or a negative error, so anything but the full
    // size is a failure.
    return entry.kind != Entry::File || archive_write_data(writer, entry.data.constData(),
                                                           entry.data.size()) == entry.data.size();
}

bool writeArchive(const QString& path, const Format& format, const QList<Entry>& entries) {
    std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    // Format and filter have to be chosen before the archive is opened; libarchive refuses them
    // afterwards.
    if (archive_write_set_format_by_name(writer.get(), format.name.constData()) != ARCHIVE_OK ||
        (!format.filter.isEmpty() &&
         archive_write_add_filter_by_name(writer.get(), format.filter.constData()) != ARCHIVE_OK) ||
        archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) !=
            ARCHIVE_OK)
        return false;
    for (const Entry& entry : entries) {
        if (!addEntry(writer.get(), entry))
            return false;
    }
    // Closing writes the end of the archive, such as a zip's central directory. It is done
    // explicitly because the deleter would drop an error.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

// The default of -1 stands for a rar that did not start, crashed or ran past waitForFinished()'s
// 30 seconds. No test expects it, so each of these fails the exit code check.
struct RarResult {
    int exitCode = -1;
    QByteArray output; // standard output and error
};

RarResult runRar(const QStringList& arguments, const QString& workingFolder = {}) {
    QProcess rar;
    rar.setProcessChannelMode(QProcess::MergedChannels);
    // An empty folder leaves rar in the test program's own working directory.
    rar.setWorkingDirectory(workingFolder);
    rar.start(QStringLiteral(RAR_PROGRAM), arguments);
    if (!rar.waitForFinished() || rar.exitStatus() != QProcess::NormalExit)
        return {};
    return {rar.exitCode(), rar.readAll()};
}

// The one form of command line that the tests expect rar to accept; acceptsNoOtherCommandLine()
// varies each part of it. destination has to end in "/".
QStringList extractLine(const QString& archive, const QString& destination) {
    return {"x", "-o+", "-ibck", "-y", archive, destination};
}

// Whether anything, a dangling link included, has this path.
bool anythingAt(const QString& path) {
    // lstat() looks at the link itself, whereas QFileInfo::exists() follows it and would miss a
    // link whose target is absent.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

const Format kZip{"zip", {}};
const Format kTar{"ustar", {}};
const Format kTarGz{"pax", "gzip"};
const Format k7zip{"7zip", {}};

} // namespace

// Lets QTest carry the two types in data columns and QFETCH read them back.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Format)

class TestRar : public QObject {
    Q_OBJECT
private slots:
    void extractsWithFullPathsAndOverwrites_data();
    void extractsWithFullPathsAndOverwrites();
    void takesRelativePathsAndCreatesTheDestination();
    void refusesEntriesLeadingOutside_data();
    void refusesEntriesLeadingOutside();
    void keepsLinksThatStayInside();
    void acceptsNoOtherCommandLine_data();
    void acceptsNoOtherCommandLine();
    void reportsArchiveProblems_data();
    void reportsArchiveProblems();

private:
    // A member, so the absolute path put into a row by the _data function still lies in an
    // existing folder when the test runs.
    QTemporaryDir outside_; // absolute places that archives must never reach
};

void TestRar::extractsWithFullPathsAndOverwrites_data() {
    QTest::addColumn<Format>("format");
    QTest::newRow("zip") << kZip;
    QTest::newRow("tar") << kTar;
    QTest::newRow("tar.gz") << kTarGz;
    QTest::newRow("7z") << k7zip;
}

void TestRar::extractsWithFullPathsAndOverwrites() {
    QFETCH(Format, format);
    QTemporaryDir dir;
    const QString archive = dir.filePath("quillanpersonmsde package");
    // The name has no extension and is the same for every format, so rar has to tell the format
    // from the content. The space checks that paths are passed on whole.
    QVERIFY(writeArchive(archive, format,
                         {folder("engine/"), file("engine/setup", "#!new setup", 0755),
                          file("engine/data/instance.cfg", "instance"), file("readme.txt", "new"),
                          folder("empty/")}));
    const QString destination = dir.filePath("engine folder/");
    // The old text has 24 characters and the new one 3, so overwriting without truncating would
    // leave a tail that the comparison catches.
    QVERIFY(writeFile(destination + "readme.txt", "an older and longer text"));
    QVERIFY(writeFile(destination + "engine/setup", "#!old setup"));
    // Takes away the write permission, so extraction has to cope with a read-only file, and the
    // execute permission, so isExecutable() below shows that the mode came from the archive.
    QVERIFY(QFile::setPermissions(destination + "engine/setup", QFile::ReadOwner));

    const RarResult result = runRar(extractLine(archive, destination));

    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.output, QByteArray());
    QCOMPARE(fileContent(destination + "readme.txt"), QByteArray("new"));
    QCOMPARE(fileContent(destination + "engine/setup"), QByteArray("#!new setup"));
    QVERIFY(QFileInfo(destination + "engine/setup").isExecutable());
    QCOMPARE(fileContent(destination + "engine/data/instance.cfg"), QByteArray("instance"));
    QVERIFY(QFileInfo(destination + "empty").isDir());
}

void TestRar::takesRelativePathsAndCreatesTheDestination() {
    QTemporaryDir dir;
    QVERIFY(writeArchive(dir.filePath("package.tar"), kTar, {file("a/b.txt", "b")}));

    // Both paths are relative to the working folder, and neither "out" nor "new folder" exists
    // yet.
    const RarResult result = runRar(extractLine("package.tar", "out/new folder/"), dir.path());

    QCOMPARE(result.exitCode, 0);
    QCOMPARE(fileContent(dir.filePath("out/new folder/a/b.txt")), QByteArray("b"));
}

void TestRar::refusesEntriesLeadingOutside_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("escaped"); // relative to the temporary folder, or absolute

    const QByteArray absolute = QFile::encodeName(outside_.filePath("absolute.txt"));
    for (const Format& format : {kTar, kZip}) {
        const QByteArray name = format.name;
        // The destination is work/dest/, so one step up from it is work/escape.txt. The next row
        // gets there too: "sub/.." cancels out and one ".." remains.
        QTest::addRow("%s: parent folder", name.constData())
            << format << file("../escape.txt", "x") << "work/escape.txt";
        QTest::addRow("%s: parent inside the path", name.constData())
            << format << file("sub/../../escape.txt", "x") << "work/escape.txt";
        QTest::addRow("%s: absolute path", name.constData())
            << format << file(absolute, "x") << QString::fromLocal8Bit(absolute);
        QTest::addRow("%s: link to an absolute folder", name.constData())
            << format << symbolicLink("etc", "/etc") << "work/dest/etc";
        QTest::addRow("%s: link climbing out", name.constData())
            << format << symbolicLink("up", "../..") << "work/dest/up";
        // A link's target counts from the link's own folder: from work/dest/a/b, two steps up is
        // still the destination and the third reaches work, so this points to work/x.
        QTest::addRow("%s: nested link climbing out", name.constData())
            << format << symbolicLink("a/b/link", "../../../x") << "work/dest/a/b/link";
        // "self" is a link to "." that the test puts in the archive. Read as text the target is
        // "../x"; followed on disk, self is the destination and the two steps climb to the
        // temporary folder. Either way it leads outside.
        QTest::addRow("%s: link climbing after descending", name.constData())
            << format << symbolicLink("trick", "self/../../x") << "work/dest/trick";
    }
    // A hard link's target counts from the top of the archive. Nothing exists at that place, so it
    // is the word "refused" in the output that tells a refusal from a link that merely failed.
    QTest::newRow("tar: hard link to a parent folder")
        << kTar << hardLink("h", "../outside.txt") << "work/dest/h";
}

void TestRar::refusesEntriesLeadingOutside() {
    QFETCH(Format, format);
    QFETCH(Entry, entry);
    QFETCH(QString, escaped);

    QTemporaryDir dir;
    const QString archive = dir.filePath("package");
    // The entry under test stands between two harmless ones: after.txt must still be extracted, so
    // a refusal skips one entry and does not end the run. It does show in the exit code, which is
    // 1.
    QVERIFY(writeArchive(
        archive, format,
        {file("good.txt", "good"), symbolicLink("self", "."), entry, file("after.txt", "after")}));
    const QString destination = dir.filePath("work/dest/");

    const RarResult result = runRar(extractLine(archive, destination));

    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.output.contains("refused"));
    // QDir::filePath() returns an absolute path unchanged, so the row with the absolute path is
    // checked at its real place.
    QVERIFY(!anythingAt(QDir(dir.path()).filePath(escaped)));
    QCOMPARE(fileContent(destination + "good.txt"), QByteArray("good"));
    QCOMPARE(fileContent(destination + "after.txt"), QByteArray("after"));
}

void TestRar::keepsLinksThatStayInside() {
    QTemporaryDir dir;
    const QString archive = dir.filePath("package.tar");
    // "../real/lib.so" holds a ".." but, seen from lib/, stays inside the destination, so a check
    // that refused every ".." would fail here. The hard link names its target from the top of the
    // archive instead.
    QVERIFY(
        writeArchive(archive, kTar,
                     {file("real/lib.so", "library"), symbolicLink("lib/current", "../real/lib.so"),
                      symbolicLink("top", "real"), symbolicLink("here", "./real/./lib.so"),
                      hardLink("real/copy.so", "real/lib.so")}));
    const QString destination = dir.filePath("dest/");

    const RarResult result = runRar(extractLine(archive, destination));

    QCOMPARE(result.exitCode, 0);
    // symLinkTarget() gives an absolute path even for a relative link, hence the comparison with
    // an absolute one.
    QCOMPARE(QFileInfo(destination + "lib/current").symLinkTarget(),
             QFileInfo(destination + "real/lib.so").absoluteFilePath());
    QCOMPARE(fileContent(destination + "top/lib.so"), QByteArray("library"));
    QCOMPARE(fileContent(destination + "here"), QByteArray("library"));
    QCOMPARE(fileContent(destination + "real/copy.so"), QByteArray("library"));
}

void TestRar::acceptsNoOtherCommandLine_data() {
    QTest::addColumn<QStringList>("arguments"); // ARCHIVE and DEST/ stand for the real places

    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("another command") << QStringList{"a", "-o+", "-ibck", "-y", "ARCHIVE", "DEST/"};
    QTest::newRow("extract without paths")
        << QStringList{"e", "-o+", "-ibck", "-y", "ARCHIVE", "DEST/"};
    QTest::newRow("switch missing") << QStringList{"x", "-o+", "-ibck", "ARCHIVE", "DEST/"};
    QTest::newRow("switches reordered")
        << QStringList{"x", "-y", "-o+", "-ibck", "ARCHIVE", "DEST/"};
    QTest::newRow("other switch") << QStringList{"x", "-o-", "-ibck", "-y", "ARCHIVE", "DEST/"};
    QTest::newRow("destination without separator")
        << QStringList{"x", "-o+", "-ibck", "-y", "ARCHIVE", "DEST"};
    QTest::newRow("one more argument")
        << QStringList{"x", "-o+", "-ibck", "-y", "ARCHIVE", "DEST/", "more"};
    // The argument count is right here, but an archive name that starts with "-" has to be turned
    // down as a switch.
    QTest::newRow("switch in place of the archive")
        << QStringList{"x", "-o+", "-ibck", "-y", "-pSecret", "DEST/"};
}

void TestRar::acceptsNoOtherCommandLine() {
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    const QString archive = dir.filePath("package.tar");
    QVERIFY(writeArchive(archive, kTar, {file("a.txt", "a")}));
    arguments.replaceInStrings("ARCHIVE", archive);
    // Replaces the word inside each string, so "DEST/" keeps its slash and "DEST" stays without
    // one, which is what the row without a separator depends on.
    arguments.replaceInStrings("DEST", dir.filePath("dest"));

    const RarResult result = runRar(arguments);

    QCOMPARE(result.exitCode, 7);
    QVERIFY(result.output.startsWith("usage: rar x -o+ -ibck -y ARCHIVE DEST/"));
    // A rejected command line must have no effect: not even the destination folder may appear.
    QVERIFY(!anythingAt(dir.filePath("dest")));
}

void TestRar::reportsArchiveProblems_data() {
    QTest::addColumn<QByteArray>("archiveContent"); // empty: no archive file at all
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("exitCode");

    // Built once and kept as bytes, because the folder it was written in is gone before the rows
    // are used.
    QByteArray tar;
    {
        QTemporaryDir dir;
        QVERIFY(
            writeArchive(dir.filePath("a.tar"), kTar, {file("big.bin", QByteArray(20000, 'x'))}));
        tar = fileContent(dir.filePath("a.tar"));
    }
    QTest::newRow("no archive") << QByteArray() << "dest/" << 6;
    QTest::newRow("not an archive") << QByteArray("just some text\n") << "dest/" << 6;
    // A tar entry is a 512-byte header followed by its data. 5000 bytes keep the header and 4488
    // of the 20000 data bytes, so the archive is recognised and fails midway: exit code 2 rather
    // than 6.
    QTest::newRow("archive cut short") << tar.left(5000) << "dest/" << 2;
    // "plain file" is a regular file that the test writes for every row, so no folder can be made
    // below it, although the archive itself is whole.
    QTest::newRow("destination below a file") << tar << "plain file/dest/" << 9;
}

void TestRar::reportsArchiveProblems() {
    QFETCH(QByteArray, archiveContent);
    QFETCH(QString, destination);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    if (!archiveContent.isEmpty())
        QVERIFY(writeFile(dir.filePath("package"), archiveContent));
    QVERIFY(writeFile(dir.filePath("plain file"), "x"));

    const RarResult result =
        runRar(extractLine(dir.filePath("package"), dir.filePath(destination)));

    QCOMPARE(result.exitCode, exitCode);
    // The prefix sets these messages apart from the usage text, which starts with "usage: rar".
    QVERIFY(result.output.startsWith("rar: "));
}

QTEST_GUILESS_MAIN(TestRar)
#include "tst_rar.moc"
