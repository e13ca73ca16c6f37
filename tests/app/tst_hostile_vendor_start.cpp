// The start of the real headless server under a vendor web service that misbehaves: it trickles,
// sends without end, or announces a client version that holds a line break. The start runs its
// web refresh before it starts the socket server; every time it serves within the refresh's
// limits, and nothing of the vendor's reaches quillan.ini.
#include "file_helpers.h"
#include "hostile_vendor.h"
#include "installation.h"
#include "serving_installation.h"

#include <QTest>

using test_support::HostileVendor;

namespace {

const QByteArray kNewsPath("/quillanperson/webnews.php");
const QByteArray kVersionsPath("/quillanperson/versc.php");
const QByteArray kLinkPath("/quillanperson/www.php");

} // namespace

class TestHostileVendorStart : public QObject {
    Q_OBJECT
private slots:
    void startServesWhateverTheVendorDoes_data();
    void startServesWhateverTheVendorDoes();
};

void TestHostileVendorStart::startServesWhateverTheVendorDoes_data() {
    QTest::addColumn<int>("manner");
    QTest::addColumn<QByteArray>("versions");
    // A byte every 200 ms: each document would take 80 s.
    QTest::newRow("trickles") << int(HostileVendor::Manner::Trickle) << QByteArray();
    QTest::newRow("sends without end") << int(HostileVendor::Manner::Endless) << QByteArray();
    QTest::newRow("a client version with a line break")
        << int(HostileVendor::Manner::Whole) << QByteArray("s9.9.9 c1.\n.0");
}

void TestHostileVendorStart::startServesWhateverTheVendorDoes() {
    QFETCH(int, manner);
    QFETCH(QByteArray, versions);
    HostileVendor vendor(HostileVendor::Manner(manner), QByteArray(400, 'n'), qint64(1) << 32);
    QVERIFY(vendor.isValid());
    if (!versions.isEmpty()) {
        vendor.servePlainly(kNewsPath, "news");
        vendor.servePlainly(kVersionsPath, versions);
        vendor.servePlainly(kLinkPath, "link");
    }
    Installation installation;

    QVERIFY(startServing(installation,
                         {.vendorBaseUrl = vendor.baseUrl().toUtf8(),
                          .moreSettings = "ClientPackageCode=c\nVendorTransferTimeout=1\n"}));

    QVERIFY(installation.logged(QStringLiteral("vevuvevod"), QStringLiteral("无法访问互联网")));
    QVERIFY(!test_support::fileContent(installation.file(QStringLiteral("quillan.ini")))
                 .contains("clientver"));
    QVERIFY(installation.connectClient());
}

QTEST_GUILESS_MAIN(TestHostileVendorStart)
#include "tst_hostile_vendor_start.moc"
