/*
 * Checks os::writeFileAtomically from the outside: after a write, a test compares the target's
 * content and mode and lists the whole folder, so a leftover temporary file shows up as an extra
 * entry. Tests share nothing but dir_, which init() renews. Failures are provoked through the
 * operating system: a lowered file size limit and a missing folder. Leftovers of other writers are
 * planted by hand before the write, under names from a table.
 */
#include "error_of.h"
#include "file_helpers.h"
#include "os/atomic_file.h"
#include "os/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using test_support::fileContent;

namespace {

// Gives the permission bits along with set-id and sticky bits, without the file type. A failed
// stat yields 0, so a missing file does not match the modes expected here. Links are followed.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Caps the size of files this process may write, so that a write fails midway even for root.
class FileSizeLimit {
public:
    // Lowers the soft limit alone, since an unprivileged process could not raise a lowered hard
    // limit again. The limit holds for the whole process, so keep the object's scope small.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an
        // error (EFBIG) that the code under test can report.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so each row starts in an
    // empty folder. Assigning the new directory deletes the previous one with its content.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void newFileGetsUsualMode();
    void replacingKeepsMode_data();
    void replacingKeepsMode();
    void failedWriteLeavesOldFile();
    void missingFolderFails();
    void removesOnlyWhatKilledWritersLeft_data();
    void removesOnlyWhatKilledWritersLeft();

private:
    QString target() const { return dir_->filePath(QStringLiteral("data.txt")); }
    // Hidden is needed because the temporary names start with a dot and would otherwise be missing
    // from the list.
    QStringList folderEntries() const {
        return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestAtomicFile::newFileGetsUsualMode() {
    // The umask can be read only by setting it, so it is set and put back at once. With a mask of
    // 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    os::writeFileAtomically(target(), "content");
    QCOMPARE(fileContent(target()), QByteArray("content"));
    QCOMPARE(modeOf(target()), 0666 & ~mask);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("data.txt")});
}

void TestAtomicFile::replacingKeepsMode_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0755") << 0755;
    // The write has to succeed although the old file grants nobody write permission, and the new
    // file must be read-only again.
    QTest::newRow("0444 read-only") << 0444;
}

void TestAtomicFile::replacingKeepsMode() {
    QFETCH(int, mode);
    os::writeFileAtomically(target(), "old");
    // Unlike the mode of a newly created file, chmod is not filtered by the umask, so the row's
    // mode applies exactly.
    QCOMPARE(::chmod(QFile::encodeName(target()).constData(), mode_t(mode)), 0);
    os::writeFileAtomically(target(), "new");
    QCOMPARE(fileContent(target()), QByteArray("new"));
    QCOMPARE(modeOf(target()), mode_t(mode));
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("data.txt")});
}

void TestAtomicFile::failedWriteLeavesOldFile() {
    os::writeFileAtomically(target(), "old");
    QString message;
    {
        // Set after the 3-byte old file is written. The 5000 bytes then cross the limit of 1000
        // partway, and the block ends before the checks so that the test's own output is not
        // limited.
        const FileSizeLimit limit(1000);
        message = errorOf([&] { os::writeFileAtomically(target(), QByteArray(5000, 'n')); });
    }
    QVERIFY2(message.startsWith(QStringLiteral("Cannot write ")), qPrintable(message));
    QCOMPARE(fileContent(target()), QByteArray("old"));
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("data.txt")});
}

void TestAtomicFile::missingFolderFails() {
    const QString path = dir_->filePath(QStringLiteral("missing/data.txt"));
    const QString message = errorOf([&] { os::writeFileAtomically(path, "x"); });
    QVERIFY2(message.contains(dir_->filePath(QStringLiteral("missing"))), qPrintable(message));
    // The failed write must not create the folder either.
    QCOMPARE(folderEntries(), QStringList());
}

void TestAtomicFile::removesOnlyWhatKilledWritersLeft_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // what stands at the name
    QTest::addColumn<bool>("removed");
    QTest::newRow("a killed writer's file") << ".data.txt.tmp-0123456789abcdef"
                                            << "file" << true;
    // Shorter hexadecimal endings, here four digits instead of sixteen, count as leftovers too.
    QTest::newRow("a killed older writer's file") << ".data.txt.tmp-1f3a"
                                                  << "file" << true;
    // Same name as in the first row: the lock alone makes the difference.
    QTest::newRow("a live writer's file") << ".data.txt.tmp-0123456789abcdef"
                                          << "locked" << false;
    QTest::newRow("another file's leftover") << ".other.txt.tmp-0123456789abcdef"
                                             << "file" << false;
    QTest::newRow("a name that only looks like one") << ".data.txt.tmp-notours"
                                                     << "file" << false;
    // Seventeen hexadecimal digits, one more than the full-length name has.
    QTest::newRow("a longer name") << ".data.txt.tmp-0123456789abcdef0"
                                   << "file" << false;
    QTest::newRow("a second name of another file") << ".data.txt.tmp-0123456789abcdef"
                                                   << "hard link" << false;
    QTest::newRow("a planted link") << ".data.txt.tmp-0123456789abcdef"
                                    << "symlink" << false;
}

// The next write of a file removes what writers of the same file that were killed left behind, and
// nothing else: not a live writer's file, not another file's, not a link or what it leads to.
void TestAtomicFile::removesOnlyWhatKilledWritersLeft() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const QString planted = dir_->filePath(name);
    const QString victim = dir_->filePath(QStringLiteral("victim"));
    QVERIFY(test_support::writeFile(victim, "victim"));
    // Lives until the end of the function, because closing the descriptor would drop the lock
    // before the write under test runs.
    os::posix::UniqueFd live;
    if (kind == u"symlink") {
        QVERIFY(QFile::link(victim, planted));
    } else if (kind == u"hard link") {
        QCOMPARE(
            ::link(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()),
            0);
    } else {
        QVERIFY(test_support::writeFile(planted, "partial"));
        // In the "file" rows the descriptor stays open without a lock, so being open must not
        // protect a leftover. A flock lock belongs to this open file description and therefore
        // conflicts with another open of the file even within one process.
        live.reset(::open(QFile::encodeName(planted).constData(), O_RDONLY | O_CLOEXEC));
        QVERIFY(live.valid());
        if (kind == u"locked")
            QCOMPARE(::flock(live.get(), LOCK_EX), 0);
    }

    os::writeFileAtomically(target(), "content");

    QCOMPARE(fileContent(target()), QByteArray("content"));
    // exists() follows links and is false for a dangling one. isSymLink() still finds the link
    // itself then.
    QCOMPARE(QFileInfo(planted).exists() || QFileInfo(planted).isSymLink(), !removed);
    QCOMPARE(fileContent(victim), QByteArray("victim"));
    // entryList sorts by name, and the dot sorts before letters, so a surviving leftover comes
    // first.
    QStringList expected = {QStringLiteral("data.txt"), QStringLiteral("victim")};
    if (!removed)
        expected.prepend(name);
    QCOMPARE(folderEntries(), expected);
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
