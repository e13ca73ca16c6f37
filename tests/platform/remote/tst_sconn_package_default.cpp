// The Debian package's default install.ini through the real sconn: in a network namespace of the
// test's own, whose loopback also carries private and public addresses, clients from this machine
// and the private networks are served and clients from public addresses refused.
#include "child_processes.h"
#include "file_helpers.h"
#include "os/system_root.h"
#include "raw_connection.h"
#include "sconn_process.h"
#include "test_support.h"
#include "test_system_root.h"

#include <QTest>
#include <sched.h>

using namespace remote_test;
using namespace test_support;

class TestSconnPackageDefault : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clientsByAddress_data();
    void clientsByAddress();

private:
    std::unique_ptr<TestSystemRoot> root_;
    SconnProcess sconn_;
};

namespace {

const QStringList kAddresses = {"10.1.2.3/32",    "172.20.0.9/32",    "192.168.7.7/32",
                                "203.0.113.5/32", "198.51.100.20/32", "fd00::5/128",
                                "2001:db8::5/128"};

// Runs ip with these arguments in the test's network namespace.
bool ip(const QStringList& arguments) {
    const Finished ended = runToEnd(QStringLiteral("ip"), arguments);
    return ended.exitCode == 0 ||
           fail(u"ip "_qs + arguments.join(u' ') + u": "_qs + QString::fromLocal8Bit(ended.err));
}

} // namespace

void TestSconnPackageDefault::initTestCase() {
    // The namespace is this thread's, and that of the processes it starts: nothing outside sees
    // the addresses or sconn's port.
    if (::unshare(CLONE_NEWNET) != 0)
        QSKIP("No network namespace of our own (needs CAP_SYS_ADMIN)");
    QVERIFY(ip({u"link"_qs, u"set"_qs, u"lo"_qs, u"up"_qs}));
    for (const QString& address : kAddresses)
        QVERIFY(ip({u"address"_qs, u"add"_qs, address, u"dev"_qs, u"lo"_qs, u"nodad"_qs}));
    root_ = std::make_unique<TestSystemRoot>();
    QVERIFY(root_->isValid());
    const QString packageSettings = fileText(QStringLiteral(PACKAGE_INSTALL_INI));
    QVERIFY(packageSettings.contains(u"\nSocketAllow="_qs));
    QVERIFY(writeFile(os::SystemRoot::installSettingsFile(), packageSettings.toUtf8()));
    QVERIFY(sconn_.start(QStringLiteral(SCONN_PROGRAM), root_->path(QStringLiteral("sconn.log")),
                         QProcessEnvironment::systemEnvironment(), QStringLiteral("::")));
}

void TestSconnPackageDefault::cleanupTestCase() {
    sconn_.stop();
    root_.reset();
}

void TestSconnPackageDefault::clientsByAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("served");
    for (const char* address :
         {"127.0.0.1", "::1", "10.1.2.3", "172.20.0.9", "192.168.7.7", "fd00::5"})
        QTest::newRow(address) << QString::fromLatin1(address) << true;
    for (const char* address : {"203.0.113.5", "198.51.100.20", "2001:db8::5"})
        QTest::newRow(address) << QString::fromLatin1(address) << false;
}

void TestSconnPackageDefault::clientsByAddress() {
    QFETCH(QString, address);
    QFETCH(bool, served);
    QCOMPARE(admissionOutcome(address, address, sconn_.port()),
             served ? u"admitted"_qs : u"Address not admitted: %1 (id 0)"_qs.arg(address));
}

QTEST_GUILESS_MAIN(TestSconnPackageDefault)
#include "tst_sconn_package_default.moc"
