/*
 * Puts os::IniFile to work on real files in a temporary folder and compares results byte for byte.
 * The read tests place raw bytes on disk and ask for one value; the write tests compare the whole
 * file afterwards, so a change to an unrelated line shows up too. Further tests cover refused
 * writes, several threads sharing one object, a writer process killed midway and the permissions
 * of the written file. init() replaces the folder before each row, so rows share no files, but the
 * current folder and the umask belong to the process and need care.
 */
#include "crash_file.h"
#include "error_of.h"
#include "file_helpers.h"
#include "file_modes.h"
#include "os/ini_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

using test_support::fileContent;
using test_support::writeFile;

namespace {

// QByteArray takes the count first and the character second; the helper turns that round so that
// the long rows read naturally.
QByteArray repeated(char c, int count) {
    return QByteArray(count, c);
}

} // namespace

// QtTest runs the private slots in the order declared and pairs each test with the slot of the
// same name plus _data, calling the test once per row. Renaming one of a pair without the other
// leaves the test with no rows to fetch from.
class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    // Every test and every row starts in a fresh empty folder.
    void init() {
        // The new folder is made before the assignment destroys the old object, which then deletes
        // its own folder with whatever the last row left there.
        dir_ = std::make_unique<QTemporaryDir>();
        // A failure here makes QtTest skip the test function for that row, so no test runs with an
        // unusable folder.
        QVERIFY(dir_->isValid());
    }

    void read_data();
    void read();
    void readMissingFile();
    void write_data();
    void write();
    void refusedWrite_data();
    void refusedWrite();
    void lineBreakIsRefused_data();
    void lineBreakIsRefused();
    void threadsWritingDifferentKeysLoseNothing();
    void killedWriterLeavesWholeFile();
    void writtenFileIsOwnerOnly_data();
    void writtenFileIsOwnerOnly();

private:
    // Names the file without creating it. Within one row each call gives the same path, so
    // separate IniFile objects built from it work on the same file.
    QString filePath() const { return dir_->filePath(QStringLiteral("quillan.ini")); }

    std::unique_ptr<QTemporaryDir> dir_;
};

// Rows pair raw file bytes with the value read() has to return. A missing section or key and an
// empty value look the same to the caller: an empty string.
void TestIniFile::read_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString s = QStringLiteral("Link");
    const QString k = QStringLiteral("key");
    // QTestData stores a bare literal as a QString decoded from UTF-8, which fits the expected
    // column; the content column needs an explicit QByteArray, or the types would not match.
    QTest::newRow("plain") << QByteArray("[Link]\nkey=value\n") << s << k << "value";
    QTest::newRow("double quotes") << QByteArray("[Link]\nkey=\"value\"\n") << s << k << "value";
    QTest::newRow("single quotes") << QByteArray("[Link]\nkey='value'\n") << s << k << "value";
    // Blanks are trimmed outside the quotes only, so quoting is the way to keep blanks at the ends
    // of a value.
    QTest::newRow("quotes keep inner blanks")
        << QByteArray("[Link]\nkey=\" a b \"\n") << s << k << " a b ";
    QTest::newRow("mismatched quotes kept")
        << QByteArray("[Link]\nkey=\"value'\n") << s << k << "\"value'";
    QTest::newRow("quote at one end kept")
        << QByteArray("[Link]\nkey=\"value\n") << s << k << "\"value";
    // A single quote character is both the first and the last of the value. Removing a pair needs
    // at least two characters, so it stays.
    QTest::newRow("lone quote kept") << QByteArray("[Link]\nkey=\"\n") << s << k << "\"";
    // One pair is taken off and the result is not looked at again: ""v"" becomes "v" with its
    // inner quotes.
    QTest::newRow("only one pair removed")
        << QByteArray("[Link]\nkey=\"\"v\"\"\n") << s << k << "\"v\"";
    QTest::newRow("blanks around removed")
        << QByteArray("[Link]\n  key \t=  a  b \t\n") << s << k << "a  b";
    // Trimming comes before the search for quotes; the other way round, the blank in front would
    // hide the opening quote and 'a' would keep both.
    QTest::newRow("blanks outside quotes") << QByteArray("[Link]\nkey= 'a' \n") << s << k << "a";
    QTest::newRow("section case") << QByteArray("[LINK]\nkey=v\n") << s << k << "v";
    QTest::newRow("key case") << QByteArray("[Link]\nKEY=v\n") << s << k << "v";
    QTest::newRow("blanks in section line") << QByteArray("  [ Link ]  \nkey=v\n") << s << k << "v";
    // The line is split at the first equals sign, so a value may itself hold more of them.
    QTest::newRow("first equals wins") << QByteArray("[Link]\nkey=a=b\n") << s << k << "a=b";
    QTest::newRow("empty value") << QByteArray("[Link]\nkey=\n") << s << k << "";
    // The first of two equal keys counts for reading, and write() replaces that same one, so a
    // written value can be read back.
    QTest::newRow("first of two keys") << QByteArray("[Link]\nkey=1\nkey=2\n") << s << k << "1";
    QTest::newRow("crlf") << QByteArray("[Link]\r\nkey=value\r\n") << s << k << "value";
    QTest::newRow("no line end") << QByteArray("[Link]\nkey=value") << s << k << "value";
    QTest::newRow("utf-8") << QByteArray("[Link]\nkey=中文设置\n") << s << k << "中文设置";
    // The mark stands before the bracket; unless it is skipped, the first line is not recognised
    // as a section and its keys are lost.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Link]\nkey=v\n") << s << k << "v";
    QTest::newRow("missing section") << QByteArray("[Other]\nkey=v\n") << s << k << "";
    // The search ends at the next section line, so the key under [More] does not count, and key2
    // shows that names are compared whole and not by their beginning.
    QTest::newRow("key of another section")
        << QByteArray("[Other]\nkey=x\n[Link]\nkey2=y\n[More]\nkey=z\n") << s << k << "";
    QTest::newRow("key before any section") << QByteArray("key=x\n[Link]\n") << s << k << "";
    QTest::newRow("missing key") << QByteArray("[Link]\nother=v\n") << s << k << "";
    QTest::newRow("commented key") << QByteArray("[Link]\n;key=v\n") << s << k << "";
    QTest::newRow("2047 characters") << QByteArray("[Link]\nkey=" + repeated('x', 2047) + "\n") << s
                                     << k << QString(2047, QLatin1Char('x'));
    // The limit is 2047 characters and the beginning is kept: 2000 x and then 47 of the 1000 y.
    // The change of letter shows where the cut fell.
    QTest::newRow("3000 characters cut")
        << QByteArray("[Link]\nkey=" + repeated('x', 2000) + repeated('y', 1000) + "\n") << s << k
        << QString(2000, QLatin1Char('x')) + QString(47, QLatin1Char('y'));
    // With its quotes the value has 2049 characters. Cutting first would lose the closing quote
    // and leave the opening one in the result.
    QTest::newRow("quotes removed before cutting")
        << QByteArray("[Link]\nkey=\"" + repeated('x', 2047) + "\"\n") << s << k
        << QString(2047, QLatin1Char('x'));
    // The emoji takes two UTF-16 units, numbers 2047 and 2048 of the value. A plain cut at 2047
    // would keep half of it, so the cut moves back to 2046.
    QTest::newRow("surrogate pair never split")
        << QByteArray("[Link]\nkey=" + repeated('x', 2046) + "\xF0\x9F\x98\x80" + "z\n") << s << k
        << QString(2046, QLatin1Char('x'));
}

void TestIniFile::read() {
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    // The bytes are written without IniFile, so a mistake shared by its read and write code cannot
    // hide here.
    QVERIFY(writeFile(filePath(), content));
    QCOMPARE(os::IniFile(filePath()).read(section, key), expected);
}

void TestIniFile::readMissingFile() {
    QCOMPARE(os::IniFile(filePath()).read(QStringLiteral("Link"), QStringLiteral("key")),
             QString());
    // Reading must leave no trace: asking for a setting does not create the file.
    QVERIFY(!QFile::exists(filePath()));
}

// Each row gives the file before and after one write to [Link]. exists tells a missing file from
// an empty one, which before alone could not.
void TestIniFile::write_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    // Kept apart from value because the two can differ: reading trims blanks and cuts long values,
    // while writing does neither.
    QTest::addColumn<QString>("readBack");

    const QString k = QStringLiteral("key");
    QTest::newRow("creates the file")
        << false << QByteArray() << k << "v" << QByteArray("[Link]\nkey=v\n") << "v";
    QTest::newRow("empty value on a new file")
        << false << QByteArray() << k << "" << QByteArray("[Link]\nkey=\n") << "";
    QTest::newRow("appends the section at the end")
        << true << QByteArray("; settings\n[Other]\na=1\n") << k << "v"
        << QByteArray("; settings\n[Other]\na=1\n[Link]\nkey=v\n") << "v";
    // The last line has no line end, so one is added first; otherwise the header would be glued to
    // a=1.
    QTest::newRow("appends the section after an unterminated line")
        << true << QByteArray("[Other]\na=1") << k << "v"
        << QByteArray("[Other]\na=1\n[Link]\nkey=v\n") << "v";
    // The new key goes after the last line of the section that is not blank, so the empty line
    // still separates it from [Other]. The equal key in [Other] must not be taken for the one
    // wanted.
    QTest::newRow("appends the key at the end of its section")
        << true << QByteArray("[Link]\na=1\n\n[Other]\nkey=x\n") << k << "v"
        << QByteArray("[Link]\na=1\nkey=v\n\n[Other]\nkey=x\n") << "v";
    QTest::newRow("appends the key after a trailing comment")
        << true << QByteArray("[Link]\na=1\n; note\n\n\n") << k << "v"
        << QByteArray("[Link]\na=1\n; note\nkey=v\n\n\n") << "v";
    QTest::newRow("appends the key to an empty section")
        << true << QByteArray("[Link]\n[Other]\n") << k << "v"
        << QByteArray("[Link]\nkey=v\n[Other]\n") << "v";
    QTest::newRow("appends the key after an unterminated line")
        << true << QByteArray("[Link]\na=1") << k << "v" << QByteArray("[Link]\na=1\nkey=v\n")
        << "v";
    // The whole line of the key is written anew: blanks around the equals sign go, and so does ";
    // x", which belongs to the old value and is no comment. The indented line and the key of
    // [Other] stay untouched.
    QTest::newRow("replaces in place keeping every other line")
        << true
        << QByteArray("; top\n[Other]\nkey=other\n[Link]\n  a = 1 \n; c\nkey = old ; x\nz=9\n\n")
        << k << "new"
        << QByteArray("; top\n[Other]\nkey=other\n[Link]\n  a = 1 \n; c\nkey=new\nz=9\n\n")
        << "new";
    // The name keeps the spelling found in the file, not the one passed in, while the blanks in
    // front of it are dropped.
    QTest::newRow("replaces keeping the key's spelling")
        << true << QByteArray("[LINK]\n  KeY=old\n") << k << "new"
        << QByteArray("[LINK]\nKeY=new\n") << "new";
    QTest::newRow("replaces the first of two keys")
        << true << QByteArray("[Link]\nkey=1\nkey=2\n") << k << "3"
        << QByteArray("[Link]\nkey=3\nkey=2\n") << "3";
    QTest::newRow("empty value keeps the key") << true << QByteArray("[Link]\nkey=old\na=1\n") << k
                                               << "" << QByteArray("[Link]\nkey=\na=1\n") << "";
    // The two bytes are not valid UTF-8. Decoding the whole file and encoding it again would
    // replace them, so untouched lines have to be carried over as bytes.
    QTest::newRow("other lines kept byte for byte")
        << true << QByteArray("[Other]\nx=\xB0\xA1 \t\n[Link]\nkey=old\n") << k << "v"
        << QByteArray("[Other]\nx=\xB0\xA1 \t\n[Link]\nkey=v\n") << "v";
    QTest::newRow("crlf kept when replacing")
        << true << QByteArray("[Link]\r\nkey=old\r\na=1\r\n") << k << "v"
        << QByteArray("[Link]\r\nkey=v\r\na=1\r\n") << "v";
    QTest::newRow("crlf kept when appending a key")
        << true << QByteArray("[Link]\r\na=1\r\n") << k << "v"
        << QByteArray("[Link]\r\na=1\r\nkey=v\r\n") << "v";
    // The line end comes from the existing lines: a=1 has none of its own, yet it and both new
    // lines get CR LF like the line above.
    QTest::newRow("crlf kept when appending a section")
        << true << QByteArray("[Other]\r\na=1") << k << "v"
        << QByteArray("[Other]\r\na=1\r\n[Link]\r\nkey=v\r\n") << "v";
    QTest::newRow("blanks written as given, read without")
        << false << QByteArray() << k << "  v  " << QByteArray("[Link]\nkey=  v  \n") << "v";
    QTest::newRow("utf-8 value") << false << QByteArray() << k << "中文"
                                 << QByteArray("[Link]\nkey=中文\n") << "中文";
    // The limit of 2047 belongs to reading; the file receives the full 3000 characters.
    QTest::newRow("3000 characters written whole, read cut")
        << false << QByteArray() << k << QString(3000, QLatin1Char('x'))
        << QByteArray("[Link]\nkey=" + repeated('x', 3000) + "\n")
        << QString(2047, QLatin1Char('x'));
}

void TestIniFile::write() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QFETCH(QString, readBack);

    if (exists)
        QVERIFY(writeFile(filePath(), before));
    const os::IniFile ini(filePath());
    ini.write(QStringLiteral("Link"), key, value);
    QCOMPARE(fileContent(filePath()), after);
    // Section and key are asked for in another letter case than they were written in, so each row
    // also checks that lookup ignores case.
    QCOMPARE(ini.read(QStringLiteral("link"), key.toUpper()), readBack);
    // Hidden files are listed too, so a helper file left behind by the write would fail the row
    // even if its name starts with a dot.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("quillan.ini")});
}

// The tests run as root, for whom permission bits refuse nothing; these paths refuse everyone.
void TestIniFile::refusedWrite_data() {
    // relativePath starts from the temporary folder. setUp is a small command, "file NAME" or
    // "folder NAME", naming the obstacle to create; empty means none.
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("setUp");

    QTest::newRow("folder is a file") << "plain/quillan.ini"
                                      << "file plain";
    // write() creates a missing file but not the folder it should stand in.
    QTest::newRow("folder is missing") << "missing/quillan.ini"
                                       << "";
    QTest::newRow("file is a folder") << "quillan.ini"
                                      << "folder quillan.ini";
}

void TestIniFile::refusedWrite() {
    QFETCH(QString, relativePath);
    QFETCH(QString, setUp);

    // Splitting an empty text still gives one empty element, so first() is valid for the row
    // without setup and neither branch is taken.
    const QStringList step = setUp.split(QLatin1Char(' '));
    if (step.first() == QLatin1String("file"))
        QVERIFY(writeFile(dir_->filePath(step.last()), "not a folder"));
    else if (step.first() == QLatin1String("folder"))
        QVERIFY(QDir(dir_->path()).mkdir(step.last()));

    // A relative file name is reported by its full path.
    QVERIFY(QDir::setCurrent(dir_->path()));
    const os::IniFile ini(relativePath);
    QCOMPARE(errorOf([&] { ini.write(QStringLiteral("Link"), QStringLiteral("key"), "v"); }),
             QStringLiteral("Unable to write to ") + dir_->filePath(relativePath));
    // The current folder belongs to the whole process, and this one is deleted when the next
    // init() runs, so the test moves out of it.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A break inside any of the three parts would end the line early and turn the rest into a line of
// its own. The first row would add a separate key initstat to the section.
void TestIniFile::lineBreakIsRefused_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("value with LF") << "Link"
                                   << "key"
                                   << "x\ninitstat=init is ok";
    QTest::newRow("value with CR") << "Link"
                                   << "key"
                                   << "x\rinitstat=init is ok";
    QTest::newRow("value with CRLF") << "Link"
                                     << "key"
                                     << "x\r\n[Other]";
    QTest::newRow("key with LF") << "Link"
                                 << "a=1\nkey"
                                 << "v";
    // Put between brackets, this name would become two headers, [Link] and [Other], and the key
    // would land under the second.
    QTest::newRow("section with LF") << "Link]\n[Other"
                                     << "key"
                                     << "v";
}

void TestIniFile::lineBreakIsRefused() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    // The file exists beforehand so that a refusal can be told from a write that emptied or
    // changed it before failing.
    const QByteArray before = "[Link]\nkey=old\n";
    QVERIFY(writeFile(filePath(), before));
    const os::IniFile ini(filePath());
    QCOMPARE(errorOf([&] { ini.write(section, key, value); }),
             QStringLiteral("Unable to write to ") + filePath());
    QCOMPARE(fileContent(filePath()), before);
}

// Each write has to keep the lines already there, so two overlapping writes could each start from
// the same old content and the later one would drop the other's key. All 4 x 25 = 100 keys must
// survive.
void TestIniFile::threadsWritingDifferentKeysLoseNothing() {
    constexpr int threadCount = 4;
    constexpr int keysPerThread = 25;
    const os::IniFile ini(filePath());
    const auto keyOf = [](int thread, int n) {
        // The K between the numbers keeps names distinct: thread 1 with key 12 gives T1K12, thread
        // 11 with key 2 would give T11K2.
        return QStringLiteral("T%1K%2").arg(thread).arg(n);
    };
    // Workers count failures here instead of using QVERIFY, which belongs to the test's own
    // thread; an exception leaving a thread function would end the process.
    std::atomic<int> failures = 0;
    {
        // Leaving this block destroys the vector, and each jthread joins in its destructor. The
        // checks below therefore run after the last write.
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            // t is copied because the loop goes on changing it; the captured references stay
            // valid, as their targets outlive the joined threads.
            threads.emplace_back([&, t] {
                for (int n = 0; n < keysPerThread; ++n) {
                    try {
                        ini.write(QStringLiteral("Link"), keyOf(t, n), keyOf(t, n) + "v");
                    } catch (const os::Error&) {
                        ++failures;
                    }
                }
            });
        }
    }
    QCOMPARE(failures.load(), 0);
    for (int t = 0; t < threadCount; ++t) {
        for (int n = 0; n < keysPerThread; ++n)
            QCOMPARE(ini.read(QStringLiteral("Link"), keyOf(t, n)), keyOf(t, n) + "v");
    }
}

// A child rewrites the file in a loop and is killed at random moments: whatever the moment, the
// file afterwards is one whole version, and the next write removes what the killed one left.
void TestIniFile::killedWriterLeavesWholeFile() {
    // Version 0 is in place before the first child starts, and the counter found later has to rise
    // above it.
    QVERIFY(writeFile(filePath(), crash_file::content(0)));
    const os::IniFile ini(filePath());
    int lastCounter = 0;
    for (int round = 0; round < 15; ++round) {
        QProcess child;
        child.start(QStringLiteral(INI_REWRITE_CHILD), {filePath()});
        // Output from the child is the sign that it is running; killing it earlier could hit a
        // process that has not written yet.
        QVERIFY(child.waitForReadyRead(10000));
        // A pause of 0 to 29 milliseconds moves the kill to a different point of the rewriting
        // loop in each round.
        QTest::qSleep(QRandomGenerator::global()->bounded(30));
        // SIGKILL cannot be caught, so the child gets no chance to finish a write or tidy up.
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));

        // The counter read from the file is used to build the full content expected for that
        // version. A file mixed from two versions, or cut short, would not match it.
        const int counter = crash_file::counterOf(ini.read(crash_file::kSection, crash_file::kKey));
        QCOMPARE(fileContent(filePath()), crash_file::content(counter));
        QVERIFY(counter > lastCounter); // every child wrote at least once before it was killed
        lastCounter = counter;
    }
    // One undisturbed write after the last kill, with a payload that differs from the stored one;
    // the listing below then checks for leftovers, folders included.
    ini.write(crash_file::kSection, crash_file::kKey, crash_file::payload(lastCounter + 1));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("quillan.ini")});
}

void TestIniFile::writtenFileIsOwnerOnly_data() {
    QTest::addColumn<uint>("umask");
    QTest::addColumn<int>("before"); // the file's permissions before the write; -1: no file
    // 022 takes write permission from group and others, while 0 takes nothing, so there the
    // restriction cannot come from the umask. Two masks by three starting states give six rows.
    for (const uint mask : {022u, 0u}) {
        // Octal 22 is padded to 0022 and zero to 0000, which keeps the row names distinct and
        // readable.
        const QByteArray suffix = ", umask " + QByteArray::number(mask, 8).rightJustified(4, '0');
        QTest::newRow("new file" + suffix) << mask << -1;
        QTest::newRow("file readable by all" + suffix) << mask << 0644;
        QTest::newRow("file writable by all" + suffix) << mask << 0666;
    }
}

// The settings hold the connection string and its password: whatever the umask, a written file is
// its owner's alone, also when it was open to others before.
void TestIniFile::writtenFileIsOwnerOnly() {
    QFETCH(uint, umask);
    QFETCH(int, before);
    if (before >= 0) {
        QVERIFY(writeFile(filePath(), "[Link]\nkey=old\n"));
        // chmod sets the bits exactly, unlike creating a file, where the umask takes some away.
        // That is why 0666 really is the starting state.
        QCOMPARE(::chmod(QFile::encodeName(filePath()).constData(), mode_t(before)), 0);
    }
    // Set after the starting file is prepared, so that it bears on the write being tested.
    const test_support::ScopedUmask mask(umask);

    os::IniFile(filePath())
        .write(QStringLiteral("Link"), QStringLiteral("key"), QStringLiteral("new"));

    QCOMPARE(test_support::octal(test_support::permissionsOf(filePath())), u"0600"_qs);
    QCOMPARE(os::IniFile(filePath()).read(QStringLiteral("Link"), QStringLiteral("key")),
             u"new"_qs);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
