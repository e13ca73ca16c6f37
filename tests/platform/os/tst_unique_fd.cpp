// The owned descriptor: closed once, by its last owner, without disturbing errno.
#include "os/unique_fd.h"

#include <QTest>
#include <climits>
#include <fcntl.h>

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

class TestUniqueFd : public QObject {
    Q_OBJECT

private slots:
    void lastOwnerCloses();
    void closingKeepsErrno();
};

void TestUniqueFd::lastOwnerCloses() {
    const int fd = openNull();
    QVERIFY(fd >= 0);
    {
        os::posix::UniqueFd first(fd);
        os::posix::UniqueFd second(std::move(first));
        os::posix::UniqueFd last(openNull());
        const int replaced = last.get();
        last = std::move(second);
        QVERIFY(!isOpen(replaced));
        QVERIFY(!first.valid() && !second.valid());
        QVERIFY(isOpen(fd));
    }
    QVERIFY(!isOpen(fd));
}

void TestUniqueFd::closingKeepsErrno() {
    // A close that fails itself (this number is no open descriptor) must not hide the reason of
    // the call that failed before it.
    {
        const os::posix::UniqueFd notOpen(INT_MAX);
        errno = ENOSPC;
    }
    QCOMPARE(errno, ENOSPC);
}

QTEST_GUILESS_MAIN(TestUniqueFd)
#include "tst_unique_fd.moc"
