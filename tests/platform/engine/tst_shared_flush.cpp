// The shared flush of a log file, with a flush of the test's own that takes a while: every caller
// returns only once what it wrote before its call is durable, callers waiting meanwhile share
// flushes, and a failed flush is reported to its caller and tried again by the next.
#include "engine/sqlite/shared_flush.h"

#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using engine::sqlite::SharedFlush;

namespace {

// Stands for a log file: writes are numbered, and a flush makes the writes made before it began
// durable.
class LogFile {
public:
    quint64 write() { return ++written_; }
    int flush() {
        const quint64 covered = written_;
        ++flushes_;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::lock_guard lock(mutex_);
        durable_ = std::max(durable_, covered);
        return 0;
    }
    quint64 durable() {
        const std::lock_guard lock(mutex_);
        return durable_;
    }
    int flushes() const { return flushes_; }

private:
    std::atomic<quint64> written_{0};
    std::atomic<int> flushes_{0};
    std::mutex mutex_;
    quint64 durable_ = 0;
};

} // namespace

class TestSharedFlush : public QObject {
    Q_OBJECT
private slots:
    void everyCallerReturnsDurable();
    void failedFlushIsReportedAndTriedAgain();
};

void TestSharedFlush::everyCallerReturnsDurable() {
    LogFile log;
    SharedFlush shared([&log] { return log.flush(); });
    constexpr int kThreads = 8;
    constexpr int kCommits = 50;
    std::atomic<int> notDurable{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; n < kCommits; ++n) {
                const quint64 mine = log.write();
                if (shared.flushWritten() != 0 || log.durable() < mine)
                    ++notDurable;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(notDurable.load(), 0);
    // Eight writers that each wait for a flush of 2 ms: most of their commits share one.
    QVERIFY2(log.flushes() < kThreads * kCommits / 2, qPrintable(QString::number(log.flushes())));
}

void TestSharedFlush::failedFlushIsReportedAndTriedAgain() {
    int calls = 0;
    SharedFlush shared([&calls] { return ++calls == 1 ? EIO : 0; });
    QCOMPARE(shared.flushWritten(), EIO);
    QCOMPARE(shared.flushWritten(), 0);
    QCOMPARE(calls, 2);
}

QTEST_GUILESS_MAIN(TestSharedFlush)
#include "tst_shared_flush.moc"
