// The console window's dialog seam: the real dialogs that it shows when no test answers, in
// Chinese under a locale that is not, and an answerer put in place and taken away again.
#include "c_locale_main.h"
#include "console/core/qt_chinese.h"
#include "console/widgets/connection_settings.h"
#include "console/widgets/dialogs.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void messageIsRealMessageBox_data();
    void messageIsRealMessageBox();
    void narrowBoxShowsItsCaption();
    void addressInLongMessageStaysOnOneLine();
    void openDialogOffersBackupFiles();
    void openDialogSpeaksChinese();
    void openDialogReturnsTypedMissingName();
    void connectionEditorIsRealDialog();
    void answererIsInPlaceForItsLifetime();

private:
    // Runs inspect on the modal dialog that the next call opens. Whatever fails, no dialog is
    // left open to hold the test up: a check that fails inside inspect leaves it to be rejected.
    template <class Dialog> void whenOpen(const std::function<void(Dialog*)>& inspect) {
        // inspect is captured by copy because whenOpen returns before the timer fires, when the
        // caller's temporary function object is already gone. What inspect itself refers to must
        // live until the dialog has closed.
        QTimer::singleShot(0, this, [inspect] {
            // Cast to plain QDialog first, so that the guard can also close a dialog of the wrong
            // type, for which the cast to Dialog below gives null.
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            const auto rejectIfLeft = qScopeGuard([modal] {
                // A dialog that inspect has already closed is no longer visible and keeps its
                // result.
                if (modal && modal->isVisible())
                    modal->reject();
            });
            auto* dialog = qobject_cast<Dialog*>(modal);
            QVERIFY(dialog);
            inspect(dialog);
        });
    }
};

void TestDialogs::messageIsRealMessageBox_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("shownIcon");
    QTest::addColumn<int>("shownButtons");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QStringList>("buttonTexts");
    using B = console::MessageButton;
    QTest::newRow("error box") << int(console::MessageIcon::Critical) << int(B::Ok)
                               << int(QMessageBox::Critical) << int(QMessageBox::Ok) << int(B::Ok)
                               << QStringList{"确定"};
    QTest::newRow("question, No") << int(console::MessageIcon::Question) << int(B::Yes | B::No)
                                  << int(QMessageBox::Question)
                                  << int(QMessageBox::Yes | QMessageBox::No) << int(B::No)
                                  << QStringList{"是(&Y)", "否(&N)"};
    QTest::newRow("no icon") << int(console::MessageIcon::None) << int(B::Ok)
                             << int(QMessageBox::NoIcon) << int(QMessageBox::Ok) << int(B::Ok)
                             << QStringList{"确定"};
}

void TestDialogs::messageIsRealMessageBox() {
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, shownIcon);
    QFETCH(int, shownButtons);
    QFETCH(int, clicked);
    QFETCH(QStringList, buttonTexts);
    QMessageBox::Icon boxIcon{};
    QMessageBox::StandardButtons boxButtons;
    QStringList shownTexts;
    QString title, text;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        boxIcon = box->icon();
        boxButtons = box->standardButtons();
        for (const QAbstractButton* button : box->buttons())
            shownTexts << button->text();
        title = box->windowTitle();
        text = box->text();
        box->button(clicked == int(console::MessageButton::No) ? QMessageBox::No : QMessageBox::Ok)
            ->click();
    });
    const console::MessageButton chosen = dialogs::showMessage(
        nullptr,
        {console::MessageIcon(icon), console::MessageButtons::fromInt(buttons),
         QStringLiteral("vevuvevod"), QStringLiteral("Unable to write to /x/quillan.ini")});
    QCOMPARE(int(boxIcon), shownIcon);
    QCOMPARE(int(boxButtons), shownButtons);
    shownTexts.sort();
    buttonTexts.sort();
    QCOMPARE(shownTexts, buttonTexts);
    QCOMPARE(title, QStringLiteral("vevuvevod"));
    QCOMPARE(text, QStringLiteral("Unable to write to /x/quillan.ini"));
    QCOMPARE(int(chosen), clicked);
}

void TestDialogs::initTestCase() {
    QVERIFY2(useQtSimplifiedChineseTexts(), "qt6-translations-l10n is not installed");
}

void TestDialogs::narrowBoxShowsItsCaption() {
    int boxWidth = 0, captionWidth = 0;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        boxWidth = box->width();
        captionWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        box->button(QMessageBox::Ok)->click();
    });
    dialogs::showMessage(nullptr, {console::MessageIcon::None, console::MessageButton::Ok,
                                   QStringLiteral("vevuvevod"), QStringLiteral("修复成功！")});
    // Beside the caption, the title bar holds the window's icon and three buttons.
    QVERIFY2(boxWidth >= captionWidth + 4 * 24, qPrintable(QString::number(boxWidth)));
}

void TestDialogs::addressInLongMessageStaysOnOneLine() {
    const QString address = QStringLiteral("http://www.vendor-example.invalid/quillan-person");
    const QString text = u"初始化失败，请到官网重新下载服务器端完整安装包"_qs + address +
                         u"，如果有旧数据请备份安装后导入！"_qs;
    QStringList lines;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // The label's text laid out as the label lays it out.
        QTextLayout layout(label->text(), label->font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->contentsRect().width());
            lines << label->text().mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        box->button(QMessageBox::Ok)->click();
    });
    dialogs::showMessage(nullptr, {console::MessageIcon::None, console::MessageButton::Ok,
                                   QStringLiteral("vevuvevod"), text});
    QVERIFY2(lines.size() > 1, qPrintable(lines.join(u'|')));
    const auto whole = [&address](const QString& line) {
        return QString(line).remove(QChar(0x2060)).contains(address);
    };
    QVERIFY2(std::any_of(lines.begin(), lines.end(), whole), qPrintable(lines.join(u'|')));
}

void TestDialogs::openDialogOffersBackupFiles() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList filters;
    QString title, shownFolder;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        title = dialog->windowTitle();
        shownFolder = dialog->directory().absolutePath();
        dialog->reject();
    });
    QCOMPARE(dialogs::openFile(nullptr, u"数据恢复"_qs, folder.path(), console::kOpenDialog1Filter),
             QString());
    QCOMPARE(title, QStringLiteral("数据恢复"));
    QCOMPARE(shownFolder, QDir(folder.path()).absolutePath());
    // "*.*" of the Windows filter must find every file here, also files without a dot.
    QCOMPARE(filters, QStringList({"备份文件(*.dbk)", "所有文件(*)"}));
}

void TestDialogs::openDialogSpeaksChinese() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile backup(folder.filePath(QStringLiteral("备份Orsel_Person2027-1-2.dbk")));
    QVERIFY(backup.open(QIODevice::WriteOnly));
    const QDateTime modified(QDate(2027, 1, 2), QTime(19, 1));
    QVERIFY(backup.setFileTime(modified, QFileDevice::FileModificationTime));
    backup.close();
    QStringList labels, buttons, headings;
    QString shownDate;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        const auto* view = dialog->findChild<QTreeView*>();
        // The folder is read in the background.
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
        shownDate = view->model()->index(0, 3, view->rootIndex()).data().toString();
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        for (const QPushButton* button :
             dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                 ->findChildren<QPushButton*>())
            buttons << button->text();
        const QAbstractItemModel* model = dialog->findChild<QTreeView*>()->model();
        for (int column = 0; column < model->columnCount(); ++column)
            headings << model->headerData(column, Qt::Horizontal).toString();
        dialog->reject();
    });
    dialogs::openFile(nullptr, u"数据恢复"_qs, folder.path(), console::kOpenDialog1Filter);
    QCOMPARE(labels, QStringList({"查找范围：", "文件名称(&N)：", "文件类型："}));
    QCOMPARE(buttons, QStringList({"打开(&O)", "取消"}));
    QCOMPARE(headings, QStringList({"名称", "体积", "类型", "修改日期"}));
    QCOMPARE(shownDate, QStringLiteral("2027/1/2 19:01"));
}

void TestDialogs::openDialogReturnsTypedMissingName() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    whenOpen<QFileDialog>([](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QStringLiteral("missing.dbk"));
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Open)
            ->click();
    });
    QCOMPARE(dialogs::openFile(nullptr, u"数据恢复"_qs, folder.path(), console::kOpenDialog1Filter),
             QDir(folder.path()).filePath(QStringLiteral("missing.dbk")));
}

void TestDialogs::connectionEditorIsRealDialog() {
    whenOpen<ConnectionStringDialog>([](ConnectionStringDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("dataSource"))
            ->setText(QStringLiteral("srv2"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // Only the edited item changes; the password passes through the real editor and returns in
    // plain form. The optional holds a value because Ok was pressed.
    QCOMPARE(dialogs::editConnectionString(nullptr, QStringLiteral("Data Source=srv1;Password=pw")),
             std::optional<QString>(QStringLiteral("Data Source=srv2;Password=pw")));
}

void TestDialogs::answererIsInPlaceForItsLifetime() {
    {
        ScriptedDialogs outer;
        outer.fileAnswers = {QStringLiteral("/backup/outer.dbk")};
        {
            ScriptedDialogs inner;
            inner.fileAnswers = {QStringLiteral("/backup/inner.dbk")};
            QCOMPARE(
                dialogs::openFile(nullptr, u"数据恢复"_qs, QString(), console::kOpenDialog1Filter),
                QStringLiteral("/backup/inner.dbk"));
        }
        QCOMPARE(dialogs::openFile(nullptr, u"数据恢复"_qs, QString(), console::kOpenDialog1Filter),
                 QStringLiteral("/backup/outer.dbk"));
        QCOMPARE(outer.fileFilters, QStringList{"备份文件(*.dbk);;所有文件(*)"});
    }
    // With no answerer left, the real box comes back.
    bool realBoxShown = false;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        realBoxShown = true;
        box->button(QMessageBox::Ok)->click();
    });
    dialogs::showMessage(nullptr, {console::MessageIcon::Critical, console::MessageButton::Ok,
                                   QStringLiteral("vevuvevod"), QStringLiteral("x")});
    QVERIFY(realBoxShown);
}

QTEST_MAIN_UNDER_C_LOCALE(TestDialogs, QApplication)
#include "tst_dialogs.moc"
