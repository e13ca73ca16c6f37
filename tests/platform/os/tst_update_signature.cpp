// Signed server updates: a file signed with a code-signing certificate that chains to the trusted
// publisher verifies and gives back exactly its content; every other file is refused with its
// reason.
#include "error_of.h"
#include "os/update_signature.h"
#include "test_certificates.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using test_support::TestCertificates;

namespace {

// The length is given because the content holds a zero byte, at which a plain C string would end.
// The literal is split after \x7f because the E that follows is a hex digit and would be read as
// part of the escape.
const QByteArray kContent("\x7f"
                          "ELF the new server's bytes\n\0 and more",
                          38);

} // namespace

using SignedFile = std::function<QByteArray(const TestCertificates&)>;
// Lets test data columns carry the function. Rows hold a recipe instead of bytes, so a file is
// signed only when its row runs.
Q_DECLARE_METATYPE(SignedFile)

class TestUpdateSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void verifies_data();
    void verifies();
    void refused_data();
    void refused();
    void noPublisherNoUpdate();
    void signingNeedsTheCertificatesKey();

private:
    // Signs with the key and certificate of the same signer; usable only once initTestCase() has
    // made the certificates.
    QByteArray sign(const QString& signer, const QByteArray& content = kContent) const {
        return os::signUpdate(content, certificates_->key(signer),
                              certificates_->certificate(signer));
    }

    // Declared before certificates_, so it is destroyed after it and the folder outlives the
    // object that works in it.
    QTemporaryDir folder_;
    std::unique_ptr<TestCertificates> certificates_;
};

// Runs once, before all tests; if a check fails here, Qt runs none of them. The certificates are
// shared by every row.
void TestUpdateSignature::initTestCase() {
    QVERIFY(folder_.isValid());
    certificates_ = std::make_unique<TestCertificates>(folder_.path());
    QVERIFY(certificates_->makeSigners());
    QVERIFY(certificates_->make("self-signed publisher"));
}

void TestUpdateSignature::verifies_data() {
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("publisher");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("issued by the publisher") << "signer"
                                             << "publisher" << kContent;
    QTest::newRow("the publisher's own code-signing certificate")
        << "self-signed publisher"
        << "self-signed publisher" << kContent;
    QTest::newRow("an empty file") << "signer"
                                   << "publisher" << QByteArray();
    // The content itself ends in the mark that closes a signed file. Only the last mark counts,
    // and the one in the content must come back as content.
    QTest::newRow("a file that ends like a signature")
        << "signer"
        << "publisher" << QByteArray(kContent + "VVSIGN01");
}

void TestUpdateSignature::verifies() {
    QFETCH(QString, signer);
    QFETCH(QString, publisher);
    QFETCH(QByteArray, content);
    const QByteArray file = sign(signer, content);
    // The signature is appended: the content stays unchanged at the front of the signed file.
    QVERIFY(file.startsWith(content));
    QCOMPARE(os::verifySignedUpdate(file, certificates_->certificate(publisher)), content);
}

void TestUpdateSignature::refused_data() {
    QTest::addColumn<SignedFile>("file");
    QTest::addColumn<QString>("reason");
    // Captures the signer's name by value, because the function runs long after this call has
    // returned.
    const auto signedBy = [this](const QString& signer) {
        return SignedFile([this, signer](const TestCertificates&) { return sign(signer); });
    };
    QTest::newRow("unsigned") << SignedFile([](const TestCertificates&) { return kContent; })
                              << "The file carries no signature";
    QTest::newRow("signed by another key")
        << signedBy("stranger signer") << "The signature does not verify";
    QTest::newRow("signed by the other key's authority itself")
        << signedBy("stranger") << "The signature does not verify";
    QTest::newRow("certificate without code-signing usage")
        << signedBy("server signer") << "The signing certificate is not meant for code signing";
    QTest::newRow("expired") << signedBy("expired signer") << "certificate has expired";
    // Index 4 is the blank after the four bytes 0x7f, E, L, F. The length and the trailer stay
    // intact, so only the signature check can notice the change.
    QTest::newRow("a byte changed after signing") << SignedFile([this](const TestCertificates&) {
        QByteArray file = sign("signer");
        file[4] = 'e';
        return file;
    }) << "The signature does not verify";
    // The mark is no longer at the very end, so the file counts as unsigned, not as wrongly
    // signed.
    QTest::newRow("a byte appended after signing")
        << SignedFile([this](const TestCertificates&) { return sign("signer") + 'x'; })
        << "The file carries no signature";
    // Drops the last 40 bytes and puts the 16-byte trailer back, so 24 bytes of the signature are
    // gone while the trailer still states the old length.
    QTest::newRow("signature cut off") << SignedFile([this](const TestCertificates&) {
        const QByteArray file = sign("signer");
        const QByteArray trailer = file.right(16);
        return file.left(file.size() - 40) + trailer;
    }) << "The file's signature is cut off or damaged";
    // Nothing but a trailer: no bytes stand in front of it, so the signature length it states
    // cannot fit. The size 16 is explicit because of the zero bytes.
    QTest::newRow("signature longer than the file") << SignedFile([](const TestCertificates&) {
        return QByteArray("\0\0\0\0\0\0\1\0VVSIGN01", 16);
    }) << "The file's signature is cut off or damaged";
    QTest::newRow("signature of another file") << SignedFile([this](const TestCertificates&) {
        const QByteArray other = sign("signer", "another file");
        // "another file" is 12 bytes long, so mid(12) leaves just its signature and trailer.
        // Behind kContent they form a well-built file whose signature belongs to other bytes.
        return kContent + other.mid(12);
    }) << "The signature does not verify";
}

void TestUpdateSignature::refused() {
    QFETCH(SignedFile, file);
    QFETCH(QString, reason);
    const QByteArray bytes = file(*certificates_);
    const QString error =
        errorOf([&] { os::verifySignedUpdate(bytes, certificates_->certificate("publisher")); });
    // Compares by containment, since a reason may be only part of the message, as with
    // "certificate has expired".
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// The file is properly signed, so the refusals come from the publisher alone: an empty path and an
// unreadable file must each fail, never skip the check.
void TestUpdateSignature::noPublisherNoUpdate() {
    const QByteArray file = sign("signer");
    QCOMPARE(errorOf([&] { os::verifySignedUpdate(file, {}); }),
             QStringLiteral("No publisher certificate is trusted for server updates"));
    const QString missing = folder_.filePath("missing.pem");
    QVERIFY(errorOf([&] {
                os::verifySignedUpdate(file, missing);
            }).startsWith("Cannot read the publisher certificate " + missing));
}

// A key that does not match the certificate is refused when signing, before a file exists that
// could never verify.
void TestUpdateSignature::signingNeedsTheCertificatesKey() {
    const QString error = errorOf([this] {
        os::signUpdate(kContent, certificates_->key("stranger"),
                       certificates_->certificate("signer"));
    });
    QVERIFY2(error.startsWith("The key " + certificates_->key("stranger") + " does not belong"),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "tst_update_signature.moc"
