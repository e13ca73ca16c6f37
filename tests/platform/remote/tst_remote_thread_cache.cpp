// The thread cache: which threads wait for a next item, and for how long.
#include "remote/thread_cache.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <latch>
#include <memory>

namespace {

int threadsOfProcess() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

// Waits up to 10 s for the process to have that many threads; the number it has then.
int threadsOnceThere(int expected) {
    QDeadlineTimer deadline(10000);
    int now = threadsOfProcess();
    while (now != expected && !deadline.hasExpired()) {
        QThread::msleep(20);
        now = threadsOfProcess();
    }
    return now;
}

// Runs count items at once on the cache, each on a thread of its own, and returns once they have
// all started; they end when the returned latch is counted down.
std::unique_ptr<std::latch> runAtOnce(remote::ThreadCache& cache, int count) {
    auto leave = std::make_unique<std::latch>(1);
    // Shared: the last item may still be inside count_down() when the wait returns.
    auto started = std::make_shared<std::latch>(count);
    for (int i = 0; i < count; ++i)
        cache.run([started, gate = leave.get()] {
            started->count_down();
            gate->wait();
        });
    started->wait();
    return leave;
}

} // namespace

class TestThreadCache : public QObject {
    Q_OBJECT
private slots:
    void onlyTheKeptThreadsWaitLong();
};

void TestThreadCache::onlyTheKeptThreadsWaitLong() {
    const int before = threadsOfProcess();
    remote::ThreadCache cache(256 * 1024, std::chrono::seconds(60), 2,
                              std::chrono::milliseconds(50));
    std::unique_ptr<std::latch> crowd = runAtOnce(cache, 10);
    QCOMPARE(threadsOfProcess(), before + 10);
    crowd->count_down();
    // The crowd's threads end after the short wait, but for the two kept ones.
    QCOMPARE(threadsOnceThere(before + 2), before + 2);

    // The kept threads serve the next items: no thread is made for them.
    std::unique_ptr<std::latch> next = runAtOnce(cache, 2);
    QCOMPARE(threadsOfProcess(), before + 2);
    next->count_down();
    QTest::qWait(200);
    QCOMPARE(threadsOfProcess(), before + 2);
}

QTEST_GUILESS_MAIN(TestThreadCache)
#include "tst_remote_thread_cache.moc"
