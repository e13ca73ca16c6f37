// Who sconn admits: the address list (SocketAllow) parsed and matched, the real sconn refusing
// clients from loopback addresses outside the list before it reads a byte, refusals logged
// sparingly, and the Debian package's default list.
#include "child_processes.h"
#include "file_helpers.h"
#include "os/error.h"
#include "raw_connection.h"
#include "refusal_log.h"
#include "remote/address_list.h"
#include "remote/error_codes.h"
#include "sconn_process.h"
#include "test_support.h"
#include "test_system_root.h"

#include <QTest>

using namespace remote_test;
using namespace test_support;

class TestSconnAddressList : public QObject {
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void malformed_data();
    void malformed();
    void refusalsLoggedSparingly();
    void sconnAdmits_data();
    void sconnAdmits();
    void sconnRefusesMalformedListAtStart();
    void refusedClientLoggedOnce();
    void packageDefaultAdmitsPrivateNetworksOnly_data();
    void packageDefaultAdmitsPrivateNetworksOnly();
};

namespace {

QString refusedText(const QString& address) {
    return QStringLiteral("Address not admitted: %1 (id 0)").arg(address);
}

// The SocketAllow line of the Debian package's install.ini.
QString packageAllowList() {
    const QString text = fileText(QStringLiteral(PACKAGE_INSTALL_INI));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("SocketAllow=")))
            return line.section(QLatin1Char('='), 1);
    }
    return {};
}

} // namespace

void TestSconnAddressList::matches_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("empty: everyone") << ""
                                     << "203.0.113.9" << true;
    QTest::newRow("blank: everyone") << "  "
                                     << "2001:db8::1" << true;
    QTest::newRow("all") << "127.0.0.1, all"
                         << "203.0.113.9" << true;
    QTest::newRow("ALL in capitals") << "ALL"
                                     << "::1" << true;
    QTest::newRow("v4 address, same") << "192.0.2.7"
                                      << "192.0.2.7" << true;
    QTest::newRow("v4 address, other") << "192.0.2.7"
                                       << "192.0.2.8" << false;
    QTest::newRow("v4 network, inside") << "192.168.1.0/24"
                                        << "192.168.1.200" << true;
    QTest::newRow("v4 network, outside") << "192.168.1.0/24"
                                         << "192.168.2.1" << false;
    QTest::newRow("v4 /0") << "0.0.0.0/0"
                           << "198.51.100.1" << true;
    QTest::newRow("v4 /0 and a v6 client") << "0.0.0.0/0"
                                           << "2001:db8::1" << false;
    QTest::newRow("v6 address") << "::1"
                                << "::1" << true;
    QTest::newRow("v6 network, inside") << "fd00::/8"
                                        << "fd12:3456::9" << true;
    QTest::newRow("v6 network, outside") << "fd00::/8"
                                         << "fe80::1" << false;
    QTest::newRow("v4 client on a dual-stack socket") << "10.0.0.0/8"
                                                      << "::ffff:10.1.2.3" << true;
    QTest::newRow("v6 list and a v4 client") << "::1"
                                             << "127.0.0.1" << false;
    QTest::newRow("several, white space and commas") << "127.0.0.1,\t::1  10.0.0.0/8"
                                                     << "10.200.0.1" << true;
}

void TestSconnAddressList::matches() {
    QFETCH(QString, list);
    QFETCH(QString, address);
    QFETCH(bool, admitted);
    QCOMPARE(remote::AddressList::parse(list).admits(QHostAddress(address)), admitted);
}

void TestSconnAddressList::malformed_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("message");
    const QString notAnAddress = QStringLiteral("is neither an address, a network nor all");
    QTest::newRow("word") << "127.0.0.1, localhost"
                          << "'localhost' " + notAnAddress;
    QTest::newRow("octet out of range") << "300.1.1.1"
                                        << "'300.1.1.1' " + notAnAddress;
    QTest::newRow("short v4 form") << "127.1"
                                   << "'127.1' " + notAnAddress;
    QTest::newRow("v6 zone") << "fe80::1%eth0"
                             << "'fe80::1%eth0' " + notAnAddress;
    QTest::newRow("prefix too long") << "10.0.0.0/33"
                                     << "'10.0.0.0/33' has a prefix length other than 0 to 32";
    QTest::newRow("v6 prefix too long") << "fd00::/129"
                                        << "'fd00::/129' has a prefix length other than 0 to 128";
    QTest::newRow("empty prefix") << "10.0.0.0/"
                                  << "'10.0.0.0/' has a prefix length other than 0 to 32";
    QTest::newRow("signed prefix") << "10.0.0.0/+8"
                                   << "'10.0.0.0/+8' has a prefix length other than 0 to 32";
    QTest::newRow("host bits") << "192.168.1.5/24"
                               << "'192.168.1.5/24' has bits set after its prefix length";
    QTest::newRow("v6 host bits") << "fd00::1/8"
                                  << "'fd00::1/8' has bits set after its prefix length";
}

void TestSconnAddressList::malformed() {
    QFETCH(QString, list);
    QFETCH(QString, message);
    try {
        remote::AddressList::parse(list);
        QFAIL("accepted");
    } catch (const os::Error& error) {
        QCOMPARE(error.message(), u"SocketAllow: "_qs + message);
    }
}

void TestSconnAddressList::refusalsLoggedSparingly() {
    QDateTime now(QDate(2024, 5, 12), QTime(14, 0));
    sconn::RefusalLog log([&now] { return now; });
    QCOMPARE(log.lineFor(u"192.0.2.1"_qs), u"refused 192.0.2.1: address not admitted"_qs);
    QVERIFY(log.lineFor(u"192.0.2.1"_qs).isEmpty()); // the same address again within the minute
    now = now.addSecs(59);
    QVERIFY(log.lineFor(u"192.0.2.1"_qs).isEmpty());
    QCOMPARE(log.lineFor(u"192.0.2.2"_qs),
             u"refused 192.0.2.2: address not admitted (refusals left out before this line: 2)"_qs);
    for (int i = 3; i <= 10; ++i)
        QCOMPARE(log.lineFor(u"192.0.2.%1"_qs.arg(i)),
                 u"refused 192.0.2.%1: address not admitted"_qs.arg(i));
    QVERIFY(log.lineFor(u"192.0.2.11"_qs).isEmpty()); // 10 lines in this minute already
    QVERIFY(log.lineFor(u"192.0.2.12"_qs).isEmpty());
    now = now.addSecs(1); // a new minute
    QCOMPARE(log.lineFor(u"192.0.2.1"_qs),
             u"refused 192.0.2.1: address not admitted (refusals left out before this line: 2)"_qs);
    QCOMPARE(log.lineFor(u"192.0.2.11"_qs), u"refused 192.0.2.11: address not admitted"_qs);
}

void TestSconnAddressList::sconnAdmits_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("bind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("missing list") << QString() << "127.0.0.1"
                                  << "127.0.0.2" << true;
    QTest::newRow("empty list") << ""
                                << "127.0.0.1"
                                << "127.0.0.2" << true;
    QTest::newRow("all") << "all"
                         << "127.0.0.1"
                         << "127.0.0.3" << true;
    QTest::newRow("v4 address") << "127.0.0.2"
                                << "127.0.0.1"
                                << "127.0.0.2" << true;
    QTest::newRow("v4 address, other client") << "127.0.0.2"
                                              << "127.0.0.1"
                                              << "127.0.0.3" << false;
    QTest::newRow("v4 network") << "127.0.0.0/30"
                                << "127.0.0.1"
                                << "127.0.0.3" << true;
    QTest::newRow("v4 network, outside") << "127.0.0.0/30"
                                         << "127.0.0.1"
                                         << "127.0.0.4" << false;
    QTest::newRow("v6 address") << "::1"
                                << "::"
                                << "::1" << true;
    QTest::newRow("v6 list, v4 client") << "::1"
                                        << "::"
                                        << "127.0.0.5" << false;
    QTest::newRow("v4 client on a dual-stack socket") << "127.0.0.5"
                                                      << "::"
                                                      << "127.0.0.5" << true;
    QTest::newRow("v4 list, v6 client") << "127.0.0.0/8"
                                        << "::"
                                        << "::1" << false;
}

void TestSconnAddressList::sconnAdmits() {
    QFETCH(QString, list);
    QFETCH(QString, bind);
    QFETCH(QString, source);
    QFETCH(bool, admitted);
    TestSystemRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.writeInstallSettings(list.isNull() ? QByteArray()
                                                    : "SocketAllow=" + list.toUtf8() + '\n'));
    SconnProcess sconn;
    QVERIFY(sconn.start(QStringLiteral(SCONN_PROGRAM), root.path(QStringLiteral("sconn.log")),
                        QProcessEnvironment::systemEnvironment(), bind));
    const QString destination = bind == u"::" ? source : bind;
    QCOMPARE(admissionOutcome(source, destination, sconn.port()),
             admitted ? QStringLiteral("admitted") : refusedText(source));
}

void TestSconnAddressList::sconnRefusesMalformedListAtStart() {
    TestSystemRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.writeInstallSettings("SocketAllow=127.0.0.1, 10.0.0.0/33\n"));
    const Finished ended = runToEnd(QStringLiteral(SCONN_PROGRAM),
                                    {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("--port"), QStringLiteral("0")});
    QCOMPARE(ended.exitCode, 1);
    QVERIFY2(ended.err.contains(
                 "sconn: SocketAllow: '10.0.0.0/33' has a prefix length other than 0 to 32\n"),
             ended.err.constData());
    QVERIFY(!ended.err.contains("listening"));
}

void TestSconnAddressList::refusedClientLoggedOnce() {
    TestSystemRoot root;
    QVERIFY(root.isValid());
    QVERIFY(root.writeInstallSettings("SocketAllow=127.0.0.2\n"));
    SconnProcess sconn;
    const QString logFile = root.path(QStringLiteral("sconn.log"));
    QVERIFY(sconn.start(QStringLiteral(SCONN_PROGRAM), logFile));
    // sconn logs a refusal before it answers: once the answer is here, so is the line.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(admissionOutcome(u"127.0.0.6"_qs, u"127.0.0.1"_qs, sconn.port()),
                 refusedText(u"127.0.0.6"_qs));
    QCOMPARE(admissionOutcome(u"127.0.0.2"_qs, u"127.0.0.1"_qs, sconn.port()), u"admitted"_qs);
    const QString log = fileText(logFile);
    QCOMPARE(log.count(u"sconn: refused 127.0.0.6: address not admitted\n"_qs), 1);
    QCOMPARE(log.count(u"127.0.0.6"_qs), 1);
}

void TestSconnAddressList::packageDefaultAdmitsPrivateNetworksOnly_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("admitted");
    for (const char* address : {"127.0.0.1", "127.9.9.9", "::1", "10.1.2.3", "172.16.0.1",
                                "172.31.255.254", "192.168.100.7", "fd00:1::5", "fe80::1"})
        QTest::newRow(address) << QString::fromLatin1(address) << true;
    for (const char* address : {"8.8.8.8", "172.32.0.1", "192.169.0.1", "203.0.113.5",
                                "2001:db8::1", "::ffff:198.51.100.1"})
        QTest::newRow(address) << QString::fromLatin1(address) << false;
}

void TestSconnAddressList::packageDefaultAdmitsPrivateNetworksOnly() {
    QFETCH(QString, address);
    QFETCH(bool, admitted);
    const QString list = packageAllowList();
    QVERIFY(!list.isEmpty());
    QCOMPARE(remote::AddressList::parse(list).admits(QHostAddress(address)), admitted);
}

QTEST_GUILESS_MAIN(TestSconnAddressList)
#include "tst_sconn_address_list.moc"
