/*
 * Checks os::DataProtection, which turns text into a marked base64 value using a key file and
 * restores it. Most tests protect a text with the key at keyFile(), then change one thing, such as
 * the key, the stored value or the object used, and compare the restored text or the error
 * message. The key file does not exist at first: init() gives each test an empty folder, and the
 * first protect() creates the key. unprotect() must never create one, and it returns text without
 * the marker unchanged.
 */
#include "error_of.h"
#include "file_helpers.h"
#include "os/data_protection.h"
#include "test_system_root.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

using test_support::fileContent;

namespace {

const QString kMarker = QStringLiteral("enc:v1:");
// One message covers both a changed value and a wrong key, and tests compare it in full, so any
// rewording must be made here too.
const QString kDamaged = QStringLiteral("The protected value cannot be restored: it is damaged or "
                                        "was protected on another machine");

// Gives 0 when stat fails, so a key file that was not created cannot pass for one with mode 0600.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

using Damage = std::function<QString(const QString& stored)>;

// Changes the decoded bytes instead of the base64 text, so the result is still well-formed base64
// behind an intact marker. The value passed in must start with kMarker, since that many characters
// are cut off unchecked.
QString withBlob(const QString& protectedValue, const std::function<void(QByteArray&)>& change) {
    QByteArray blob = QByteArray::fromBase64(protectedValue.mid(kMarker.size()).toLatin1());
    change(blob);
    return kMarker + QString::fromLatin1(blob.toBase64());
}

} // namespace

// Lets QTest keep a Damage in a table column and QFETCH take it out again. It has to stand outside
// the namespace and before the first such use.
Q_DECLARE_METATYPE(Damage)

class TestDataProtection : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void roundTrip_data();
    void roundTrip();
    void sameTextProtectsDifferently();
    void clearValuePassesThrough_data();
    void clearValuePassesThrough();
    void keyMadeOnFirstUse();
    void defaultKeyIsUnderSystemRoot();
    void concurrentFirstUseSharesOneKey();
    void otherMachineCannotRestore();
    void missingKeyCannotRestore();
    void damagedValueFails_data();
    void damagedValueFails();
    void keyOfWrongSizeIsAnError_data();
    void keyOfWrongSizeIsAnError();

private:
    // The two parent folders do not exist in a fresh directory, so protect() has to create them
    // along with the key.
    QString keyFile() const { return dir_->filePath(QStringLiteral("etc/vevuvevod/machine.key")); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestDataProtection::roundTrip_data() {
    QTest::addColumn<QString>("clear");
    QTest::newRow("ascii") << "sa-Password1";
    QTest::newRow("chinese") << "密码中文口令";
    QTest::newRow("empty") << "";
    QTest::newRow("3000 characters") << QString(3000, QLatin1Char('z'));
    // A clear text equal to the marker must be protected like any other, not mistaken for a value
    // that already is.
    QTest::newRow("looks like a marker") << "enc:v1:";
}

void TestDataProtection::roundTrip() {
    QFETCH(QString, clear);
    const os::DataProtection protection(keyFile());
    const QString stored = protection.protect(clear);
    QVERIFY(stored.startsWith(kMarker));
    QVERIFY(os::DataProtection::isProtected(stored));
    // The empty text is exempt because every string contains it.
    QVERIFY(clear.isEmpty() || !stored.mid(kMarker.size()).contains(clear));
    QCOMPARE(protection.unprotect(stored), clear);
}

void TestDataProtection::sameTextProtectsDifferently() {
    const os::DataProtection protection(keyFile());
    QVERIFY(protection.protect(QStringLiteral("secret")) !=
            protection.protect(QStringLiteral("secret")));
}

void TestDataProtection::clearValuePassesThrough_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("password") << "sa-Password1";
    QTest::newRow("empty") << "";
    // The marker counts solely at the very start and in lower case, as this row and the next show.
    QTest::newRow("marker not at the start") << " enc:v1:AAAA";
    QTest::newRow("marker in another case") << "ENC:V1:AAAA";
}

void TestDataProtection::clearValuePassesThrough() {
    QFETCH(QString, value);
    QVERIFY(!os::DataProtection::isProtected(value));
    QCOMPARE(os::DataProtection(keyFile()).unprotect(value), value);
    QVERIFY(!QFile::exists(keyFile())); // a clear value needs no key
}

void TestDataProtection::keyMadeOnFirstUse() {
    QVERIFY(!QFile::exists(keyFile()));
    os::DataProtection(keyFile()).protect(QStringLiteral("x"));
    QCOMPARE(modeOf(keyFile()), mode_t(0600));
    QCOMPARE(QFileInfo(keyFile()).size(), 32);
    const QByteArray key = fileContent(keyFile());
    // A new object holds nothing from the first call, so it has to find the existing key on disk
    // and leave its bytes alone.
    os::DataProtection(keyFile()).protect(QStringLiteral("y"));
    QCOMPARE(fileContent(keyFile()), key);
    // Hidden files are listed too, so a temporary file left from making the key would be noticed.
    QCOMPARE(QDir(QFileInfo(keyFile()).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("machine.key")});
}

void TestDataProtection::defaultKeyIsUnderSystemRoot() {
    // Must exist before the default-constructed DataProtection below, whose key is expected under
    // this root. The second object names that path explicitly and can restore the value only if
    // both use the same key.
    const test_support::TestSystemRoot root;
    QVERIFY(root.isValid());
    const QString stored = os::DataProtection().protect(QStringLiteral("x"));
    const os::DataProtection underRoot(root.path(QStringLiteral("etc/vevuvevod/machine.key")));
    QCOMPARE(underRoot.unprotect(stored), QStringLiteral("x"));
}

// Threads that all find no key yet each try to make one; exactly one key must win for all.
void TestDataProtection::concurrentFirstUseSharesOneKey() {
    constexpr int threadCount = 6;
    // Sized in advance so that each thread assigns its own element and the vector never moves
    // while they run.
    std::vector<QString> stored(threadCount);
    {
        // The threads are joined when this block ends, so the loop below reads finished results.
        // An error thrown inside a thread would end the whole process.
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back(
                [&, t] { stored[t] = os::DataProtection(keyFile()).protect(QString::number(t)); });
        }
    }
    // Fresh objects use the key that ended up on disk. A thread that had protected with a losing
    // key would make its value fail here.
    for (int t = 0; t < threadCount; ++t)
        QCOMPARE(os::DataProtection(keyFile()).unprotect(stored[t]), QString::number(t));
}

void TestDataProtection::otherMachineCannotRestore() {
    const QString stored = os::DataProtection(keyFile()).protect(QStringLiteral("secret"));
    const os::DataProtection otherMachine(dir_->filePath(QStringLiteral("other.key")));
    // Gives the second object a valid key of its own, so the failure below comes from a different
    // key and not from a missing one.
    otherMachine.protect(QStringLiteral("makes its own key"));
    QCOMPARE(errorOf([&] { otherMachine.unprotect(stored); }), kDamaged);
}

void TestDataProtection::missingKeyCannotRestore() {
    const QString stored = os::DataProtection(keyFile()).protect(QStringLiteral("secret"));
    const QString missing = dir_->filePath(QStringLiteral("none.key"));
    const QString message = errorOf([&] { os::DataProtection(missing).unprotect(stored); });
    QVERIFY2(message.startsWith(QStringLiteral("The protected value cannot be restored")),
             qPrintable(message));
    // A key made while restoring could not fit the stored value, so none may appear.
    QVERIFY(!QFile::exists(missing));
}

void TestDataProtection::damagedValueFails_data() {
    QTest::addColumn<Damage>("damage");
    // Turns a change of the decoded bytes into a change of the stored text. The change is captured
    // by value because the Damage outlives this call.
    const auto inBlob = [](std::function<void(QByteArray&)> change) {
        return Damage([change](const QString& stored) { return withBlob(stored, change); });
    };
    // XOR with 1 flips the lowest bit, so the byte is certain to differ, whatever random value it
    // had.
    QTest::newRow("nonce byte flipped") << inBlob([](QByteArray& b) { b[0] = char(b[0] ^ 1); });
    // The clear text has 23 bytes, so index 14 exists and lies beyond the nonce.
    QTest::newRow("cipher byte flipped") << inBlob([](QByteArray& b) { b[14] = char(b[14] ^ 1); });
    QTest::newRow("tag byte flipped")
        << inBlob([](QByteArray& b) { b.back() = char(b.back() ^ 1); });
    QTest::newRow("last byte cut") << inBlob([](QByteArray& b) { b.chop(1); });
    // 27 bytes cannot hold a nonce and a tag, so the length has to be checked before the blob is
    // split.
    QTest::newRow("shorter than nonce and tag") << inBlob([](QByteArray& b) { b.truncate(27); });
    QTest::newRow("bytes appended") << inBlob([](QByteArray& b) { b += "xyz"; });
    // Replaces the last group of four characters, so the length stays right and just the @ signs,
    // which base64 does not have, are wrong.
    QTest::newRow("bad base64") << Damage(
        [](const QString& stored) { return stored.chopped(4) + QStringLiteral("@@=="); });
    // The value before the added character is intact, so it must be refused and not restored by
    // skipping the stray character.
    QTest::newRow("not ascii") << Damage(
        [](const QString& stored) { return stored + QStringLiteral("中"); });
    // Counts as protected, with an empty blob, so it must fail instead of passing through as clear
    // text.
    QTest::newRow("marker only") << Damage([](const QString&) { return kMarker; });
}

void TestDataProtection::damagedValueFails() {
    QFETCH(Damage, damage);
    const os::DataProtection protection(keyFile());
    const QString stored = protection.protect(QStringLiteral("a secret of some length"));
    QCOMPARE(errorOf([&] { protection.unprotect(damage(stored)); }), kDamaged);
}

void TestDataProtection::keyOfWrongSizeIsAnError_data() {
    QTest::addColumn<int>("size");
    // An existing but empty key file is an error, not a reason to make a new key. The other two
    // sizes miss 32 by one on either side.
    QTest::newRow("empty") << 0;
    QTest::newRow("short") << 31;
    QTest::newRow("long") << 33;
}

void TestDataProtection::keyOfWrongSizeIsAnError() {
    QFETCH(int, size);
    // QFile creates the file but not its folders.
    QVERIFY(QDir().mkpath(QFileInfo(keyFile()).path()));
    QFile file(keyFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'k'));
    file.close();

    const QString message =
        errorOf([&] { os::DataProtection(keyFile()).protect(QStringLiteral("x")); });
    QCOMPARE(message, QStringLiteral("The machine key %1 is damaged: it must hold exactly 32 bytes")
                          .arg(keyFile()));
    // The wrong key must stay as it was: replacing it silently would hide the damage.
    QCOMPARE(fileContent(keyFile()), QByteArray(size, 'k'));
}

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_data_protection.moc"
