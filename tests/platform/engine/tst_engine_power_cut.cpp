// Power cuts on the embedded engine: a database whose files lie on an ext4 file system of its own
// (an image on a loop device) while eight clients insert rows and draw from a counter as GenSER
// does, and one hostile client tries the
// pragmas that would weaken durability; the file system is shut down without flushing its log, as
// a power cut leaves a disk, ten times. After each cut the file system is mounted again (its
// journal replayed): every insert that was answered is there, the database is sound, and it
// serves. The test runs as root in a mount namespace of its own, and is skipped with the reason
// where the machine cannot mount a loop device.
#include "engine_fixture.h"
#include "os/ini_file.h"
#include "os/system_root.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// ext4's shutdown (linux/ext4.h, not in every system's headers): no more writes, and with
// NOLOGFLUSH not even the journal's, which leaves the disk as a power cut would.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, quint32);
constexpr quint32 kNoLogFlush = 2;

constexpr int kCuts = 10;
constexpr int kWriters = 8;
// Answered inserts and draws between the start of the clients and the cut.
constexpr int kAnswersBeforeCut = 400;

const QString kDatabase = QStringLiteral("Cut_Person");

// Runs a program to its end; its standard error, or empty when it succeeded.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return program + u" did not end"_qs;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + u": "_qs + QString::fromUtf8(process.readAll()).trimmed();
    return QString();
}

// What an engine_child run prints; its lines.
QStringList childLines(const QStringList& arguments) {
    QProcess child;
    child.start(QStringLiteral(ENGINE_CHILD), arguments);
    child.waitForFinished(120000);
    return QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestEnginePowerCut : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void answeredInsertsOutliveEveryCut();

private:
    [[nodiscard]] bool mount();
    [[nodiscard]] bool unmount();
    // Checks the database after a cut: sound, holding every answered id and a counter at least
    // as high as every answered draw, and serving.
    void checkAfterCut(const QSet<qint64>& answered, qint64 highestDraw);

    std::unique_ptr<EngineFixture> fixture_;
    QTemporaryDir work_;
    QString image_;
    QString mountPoint_;
    bool mounted_ = false;
};

void TestEnginePowerCut::initTestCase() {
    if (::geteuid() != 0 || !qEnvironmentVariableIsSet("VEVUVEVOD_PRIVATE_MOUNTS"))
        QSKIP("A power cut needs root and a mount namespace of the test's own.");
    QVERIFY(work_.isValid());
    image_ = work_.filePath(QStringLiteral("disk.img"));
    mountPoint_ = work_.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mountPoint_));
    QFile image(image_);
    QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(128 * 1024 * 1024));
    image.close();
    if (const QString failed = run(u"mkfs.ext4"_qs, {u"-q"_qs, u"-F"_qs, image_});
        !failed.isEmpty())
        QSKIP(qPrintable(u"Cannot make an ext4 file system: "_qs + failed));
    if (!mount())
        QSKIP("This machine cannot mount a loop device.");
    fixture_ = std::make_unique<EngineFixture>();
    QVERIFY(fixture_->isValid());
    // Drive E: is the cut file system; the catalog stays on the test's own.
    const QString settings = os::SystemRoot::installSettingsFile();
    QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
    os::IniFile(settings).write(u"Install"_qs, u"DriveE"_qs, mountPoint_);
    const QString master = EngineFixture::connectionString(u"master"_qs);
    QCOMPARE(childLines({u"exec"_qs, master,
                         u"CREATE DATABASE "_qs + kDatabase +
                             u" ON (NAME = Cut, FILENAME = "
                             u"'e:\\cut.mdf') LOG ON (NAME = "
                             u"Cut_Log, FILENAME = 'e:\\cut.ldf')"_qs}),
             QStringList{u"done"_qs});
    QCOMPARE(childLines({u"exec"_qs, EngineFixture::connectionString(kDatabase),
                         u"CREATE TABLE t (id INTEGER PRIMARY KEY, writer INTEGER); CREATE TABLE "
                         u"counter (value INTEGER); INSERT INTO counter VALUES (0)"_qs}),
             QStringList{u"done"_qs});
}

void TestEnginePowerCut::cleanupTestCase() {
    if (mounted_)
        (void)unmount();
}

bool TestEnginePowerCut::mount() {
    const QString failed = run(u"mount"_qs, {u"-o"_qs, u"loop"_qs, image_, mountPoint_});
    mounted_ = failed.isEmpty();
    if (!mounted_)
        qWarning("%s", qPrintable(failed));
    return mounted_;
}

bool TestEnginePowerCut::unmount() {
    const QString failed = run(u"umount"_qs, {mountPoint_});
    mounted_ = !failed.isEmpty();
    return !mounted_ || test_support::fail(failed);
}

void TestEnginePowerCut::checkAfterCut(const QSet<qint64>& answered, qint64 highestDraw) {
    const QString database = EngineFixture::connectionString(kDatabase);
    QCOMPARE(childLines({u"rows"_qs, database, u"PRAGMA integrity_check"_qs}),
             QStringList({u"ok"_qs, u"done"_qs}));
    QSet<qint64> found;
    for (const QString& line : childLines({u"rows"_qs, database, u"SELECT id FROM t"_qs}))
        found.insert(line.toLongLong());
    QSet<qint64> lost = answered;
    lost.subtract(found);
    QVERIFY2(lost.isEmpty(), qPrintable(u"%1 answered inserts lost"_qs.arg(lost.size())));
    const QStringList counter = childLines({u"rows"_qs, database, u"SELECT value FROM counter"_qs});
    QVERIFY2(
        counter.value(0).toLongLong() >= highestDraw,
        qPrintable(
            u"the counter is %1 after a draw of %2"_qs.arg(counter.value(0)).arg(highestDraw)));
    QCOMPARE(childLines({u"exec"_qs, database,
                         u"INSERT INTO t VALUES (-1, 0); DELETE FROM t "
                         u"WHERE id = -1"_qs}),
             QStringList{u"done"_qs});
}

void TestEnginePowerCut::answeredInsertsOutliveEveryCut() {
    const QString database = EngineFixture::connectionString(kDatabase);
    QSet<qint64> answered;
    qint64 highestDraw = 0;
    for (int cut = 0; cut < kCuts; ++cut) {
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < kWriters; ++w) {
            auto& writer = writers.emplace_back(std::make_unique<QProcess>());
            // Each cut's writers number their rows apart from the earlier ones'.
            writer->start(QStringLiteral(ENGINE_CHILD),
                          {u"insert"_qs, database, QString::number(cut * kWriters + w + 1)});
        }
        QProcess hostile;
        hostile.start(QStringLiteral(ENGINE_CHILD), {u"hostile"_qs, database});
        QByteArray hostileOutput;
        std::vector<QByteArray> output(kWriters);
        const auto answers = [&] {
            qsizetype lines = 0;
            for (int w = 0; w < kWriters; ++w) {
                output[w] += writers[w]->readAllStandardOutput();
                lines += output[w].count('\n');
            }
            return lines;
        };
        QTRY_VERIFY_WITH_TIMEOUT(answers() >= kAnswersBeforeCut, 120000);

        // A power cut ends the clients with the disk; these live on, and may yet be answered by a
        // flush that the cut overtook. Only what was answered before the cut counts.
        const long long cutTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
        const int disk = ::open(QFile::encodeName(mountPoint_).constData(), O_RDONLY);
        QVERIFY(disk >= 0);
        quint32 flags = kNoLogFlush;
        QCOMPARE(::ioctl(disk, kExt4Shutdown, &flags), 0);
        ::close(disk);
        for (auto& writer : writers) {
            writer->kill();
            writer->waitForFinished();
        }
        hostile.kill();
        hostile.waitForFinished();
        answers();
        // Only whole lines were answered: a line cut short was not.
        for (const QByteArray& text : output) {
            for (const QByteArray& line : text.left(text.lastIndexOf('\n')).split('\n')) {
                const QList<QByteArray> words = line.split(' ');
                if (words.size() < 2 || words.last().toLongLong() >= cutTime)
                    continue;
                if (words.size() == 3 && words[0] == "draw")
                    highestDraw = std::max(highestDraw, words[1].toLongLong());
                else if (words.size() == 2)
                    answered.insert(words[0].toLongLong());
            }
        }
        hostileOutput = hostile.readAllStandardOutput();
        QVERIFY2(!hostileOutput.contains("accepted"), "a hostile pragma was accepted");

        QVERIFY(unmount());
        QVERIFY(mount());
        checkAfterCut(answered, highestDraw);
        if (QTest::currentTestFailed())
            return;
    }
}

// Runs the test again in a mount namespace of its own when the system allows it: the loop
// device's file system is then nobody else's, and goes with the test's end.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("VEVUVEVOD_PRIVATE_MOUNTS") &&
        std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0) {
        ::setenv("VEVUVEVOD_PRIVATE_MOUNTS", "1", 1);
        std::vector<char*> arguments{const_cast<char*>("unshare"), const_cast<char*>("--mount"),
                                     const_cast<char*>("--propagation"),
                                     const_cast<char*>("private")};
        arguments.insert(arguments.end(), argv, argv + argc);
        arguments.push_back(nullptr);
        ::execvp("unshare", arguments.data());
    }
    QCoreApplication application(argc, argv);
    TestEnginePowerCut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engine_power_cut.moc"
