// The console's font under a locale that is not Chinese: Chinese characters are drawn from a
// Simplified Chinese font, not from the Japanese forms that the font lookup picks otherwise.
#include "c_locale_main.h"
#include "console/widgets/chinese_font.h"

#include <QApplication>
#include <QGlyphRun>
#include <QTest>
#include <QTextLayout>

namespace {

// The family of the font that draws text in font.
QStringList drawingFamilies(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        families << run.rawFont().familyName();
    return families;
}

} // namespace

class TestChineseFont : public QObject {
    Q_OBJECT
private slots:
    void simplifiedFormsWhateverTheLocale_data();
    void simplifiedFormsWhateverTheLocale();
};

void TestChineseFont::simplifiedFormsWhateverTheLocale_data() {
    QTest::addColumn<QString>("text");
    // Characters whose Japanese and Simplified Chinese forms differ.
    QTest::newRow("骨") << "骨";
    QTest::newRow("直") << "直";
    QTest::newRow("label text") << "数据库：已连接！";
}

void TestChineseFont::simplifiedFormsWhateverTheLocale() {
    QFETCH(QString, text);
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")))
        QSKIP("no Simplified Chinese font installed (fonts-noto-cjk)");

    preferSimplifiedChineseForms();

    const QStringList families = drawingFamilies(text, QApplication::font());
    QVERIFY(!families.isEmpty());
    for (const QString& family : families)
        QVERIFY2(!family.contains(QLatin1String("JP")), qPrintable(families.join(u", ")));
    QVERIFY2(families.contains(QStringLiteral("Noto Sans CJK SC")),
             qPrintable(families.join(u", ")));
}

QTEST_MAIN_UNDER_C_LOCALE(TestChineseFont, QApplication)

#include "tst_chinese_font.moc"
