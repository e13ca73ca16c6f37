// The About window: opened from "服务器：   ", closed by "关闭", Enter, Esc or the close box, the
// same release history every time, and its frame and colours.
#include "console/widgets/link_label.h"
#include "console/widgets/untAbout.h"
#include "console/widgets/untMain.h"
#include "console_test_support.h"
#include "console_window.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVersionNumber>

// Checks the About window in two ways: opened by a real click in a console window, or built
// directly and read without being shown. Tests of the first kind go through openFromConsole, which
// queues a callback, clicks the label and gets control back only when the window has closed. The
// callback therefore has to read what it needs and close the window, and what it found leaves
// through captured variables that are compared afterwards. Each opening builds its own test system
// and console window.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void closes_data();
    void closes();
    void showsSameHistoryEachTime();
    void historyListsReleasesNewestFirst();
    void frame();

private:
    // Clicks Label4 of a console window; inspect runs on the About window while it is open and
    // must close it.
    void openFromConsole(const std::function<void(TfrmAbout*)>& inspect);
};

void TestAbout::openFromConsole(const std::function<void(TfrmAbout*)>& inspect) {
    ConsoleTestSystem system;
    ConsoleWindow frmMain(system.programFolder());
    TfrmMain& window = frmMain.window;
    window.show();
    bool opened = false;
    // Queued before the click because the click does not return while the modal window is open;
    // the timer then fires inside that window's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A check that fails below must not leave the window open to hold the test up.
        const auto rejectIfLeft = qScopeGuard([modal] {
            if (modal && modal->isVisible())
                modal->reject();
        });
        auto* about = qobject_cast<TfrmAbout*>(modal);
        // A failed check here returns from the lambda only, so opened stays false and the
        // function's own check below fails too.
        QVERIFY(about);
        QCOMPARE(about->parentWidget(), &window);
        // Set before inspect runs, so it tells only that the right window came up with the right
        // parent, whatever inspect finds later.
        opened = true;
        inspect(about);
    });
    QTest::mouseClick(window.findChild<LinkLabel*>(QStringLiteral("Label4")), Qt::LeftButton);
    QVERIFY(opened);
    QVERIFY(!QApplication::activeModalWidget());
}

// A key of 0 stands for the close box. The keys must work through btnExit, hence one click signal
// each, while the close box shuts the window without touching the button.
void TestAbout::closes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("buttonClicks");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << 1;
    QTest::newRow("Enter") << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 1;
    QTest::newRow("close box") << 0 << 0;
}

void TestAbout::closes() {
    QFETCH(int, key);
    QFETCH(int, buttonClicks);
    // No row expects -1, so a callback that never ran or stopped early cannot pass for the close
    // box row, which expects 0.
    int clicks = -1;
    openFromConsole([&](TfrmAbout* about) {
        auto* button = about->findChild<QPushButton*>(QStringLiteral("btnExit"));
        QSignalSpy spy(button, &QPushButton::clicked);
        if (key)
            QTest::keyClick(about, Qt::Key(key));
        else
            about->close();
        // On a timeout the macro leaves the lambda before clicks is set, and the guard in
        // openFromConsole then rejects the window.
        QTRY_VERIFY(!about->isVisible());
        clicks = int(spy.size());
    });
    QCOMPARE(clicks, buttonClicks);
}

void TestAbout::showsSameHistoryEachTime() {
    QString first, second;
    // Makes a callback for openFromConsole that copies the memo's text into the given string and
    // then closes the window with Esc. The string is held by reference, so it must outlive the
    // opening.
    const auto read = [](QString& into) {
        return [&into](TfrmAbout* about) {
            into = about->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
            QTest::keyClick(about, Qt::Key_Escape);
        };
    };
    openFromConsole(read(first));
    openFromConsole(read(second));
    // Two empty texts would also be equal, so the comparison alone would prove nothing.
    QVERIFY(!first.isEmpty());
    QCOMPARE(second, first);
}

void TestAbout::historyListsReleasesNewestFirst() {
    TfrmAbout about;
    const QString history =
        about.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
    // An empty line parts the releases. Trimming first keeps line breaks at the end of the text
    // from making an extra block that the checks below would refuse.
    const QStringList blocks = history.trimmed().split(QStringLiteral("\n\n"));
    static const QRegularExpression date(QStringLiteral("^更新日期：(\\d{4})年(\\d{1,2})月$"));
    static const QRegularExpression version(QStringLiteral("^版本：S(\\d+\\.\\d+\\.\\d+)$"));
    QList<QVersionNumber> versions;
    QList<int> months;
    for (const QString& block : blocks) {
        const QStringList lines = block.split(u'\n');
        QVERIFY2(lines.size() >= 3, qPrintable(block));
        const auto dated = date.match(lines[0]);
        QVERIFY2(dated.hasMatch(), qPrintable(lines[0]));
        // Counts months so that dates compare across a year's end: 2010年12月 gives 24132 and
        // 2011年4月 gives 24136.
        months << dated.captured(1).toInt() * 12 + dated.captured(2).toInt();
        const auto named = version.match(lines[1]);
        QVERIFY2(named.hasMatch(), qPrintable(lines[1]));
        // Compared as numbers, not text: 1.10.0 is newer than 1.9.0, though it sorts before it as
        // a string.
        versions << QVersionNumber::fromString(named.captured(1));
        // The notes start at the third line and are numbered from 1, so lines[2] must begin with
        // 1、 and lines[3] with 2、.
        for (int i = 2; i < lines.size(); ++i)
            QVERIFY2(lines[i].startsWith(QStringLiteral("%1、").arg(i - 1)), qPrintable(lines[i]));
    }
    QCOMPARE(versions.first(), QVersionNumber(3, 1, 5));
    QCOMPARE(versions.last(), QVersionNumber(1, 0, 0));
    // Strictly falling: a repeated version fails, and so do two releases dated in the same month.
    for (qsizetype i = 1; i < versions.size(); ++i) {
        QVERIFY(versions[i] < versions[i - 1]);
        QVERIFY(months[i] < months[i - 1]);
    }
}

void TestAbout::frame() {
    TfrmAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("关于..."));
    QCOMPARE(about.size(), QSize(592, 378));
    QCOMPARE(about.maximumSize(), QSize(592, 378));
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    auto* title = about.findChild<QLabel*>(QStringLiteral("Label1"));
    QCOMPARE(title->text(), QStringLiteral("vevevavi：服务器"));
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pixelSize(), 19);
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::blue));

    auto* band = about.findChild<QWidget*>(QStringLiteral("TopBand"));
    QCOMPARE(band->geometry(), QRect(0, 0, 592, 57));
    QCOMPARE(band->palette().color(QPalette::Window), QColor(Qt::white));
    auto* side = about.findChild<QWidget*>(QStringLiteral("SidePanel"));
    // The panel starts at 57, where the band ends, and reaches down to 57 + 305 = 362, which
    // leaves 16 pixels of the window's height below it.
    QCOMPARE(side->geometry(), QRect(0, 57, 137, 305));
    QCOMPARE(side->palette().color(QPalette::Window), QColor(90, 226, 175));

    auto* memo = about.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // QRect::right() is x + width - 1, here 136, so the memo has to start at 136 or further right.
    QVERIFY(memo->x() >= side->geometry().right());
    auto* button = about.findChild<QPushButton*>(QStringLiteral("btnExit"));
    QCOMPARE(button->text(), QStringLiteral("关闭"));
    QVERIFY(button->isDefault());
    QVERIFY(about.rect().contains(button->geometry()));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
