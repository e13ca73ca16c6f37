#include "error_of.h"
#include "file_helpers.h"
#include "os/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using test_support::fileContent;

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Caps the size of files this process may write, so that a write fails midway even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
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
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void newFileGetsUsualMode();
    void replacingKeepsMode_data();
    void replacingKeepsMode();
    void failedWriteLeavesOldFile();
    void missingFolderFails();

private:
    QString target() const { return dir_->filePath(QStringLiteral("data.txt")); }
    QStringList folderEntries() const {
        return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestAtomicFile::newFileGetsUsualMode() {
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
    QTest::newRow("0444 read-only") << 0444;
}

void TestAtomicFile::replacingKeepsMode() {
    QFETCH(int, mode);
    os::writeFileAtomically(target(), "old");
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
    QCOMPARE(folderEntries(), QStringList());
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
