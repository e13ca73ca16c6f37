// The console window's dialog seam: the real dialogs that it shows when no test answers, and an
// answerer put in place and taken away again.
#include "console/widgets/connection_settings.h"
#include "console/widgets/dialogs.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

// Checks the dialog functions that the console calls, with the real Qt dialogs and with
// ScriptedDialogs answering in their place. For a real dialog a test first queues whenOpen and
// then makes the blocking call; the queued callback runs in the dialog's event loop, copies out
// what it sees and closes it. What was copied and what the call returned are compared after that.
// The last test nests two answerers and shows that the inner one is asked while it lives, then the
// outer one, then the real box again.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void messageIsRealMessageBox_data();
    void messageIsRealMessageBox();
    void openDialogOffersBackupFiles();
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
    // The columns are plain int, so the enums of both sides fit one table without being registered
    // as metatypes.
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("shownIcon");
    QTest::addColumn<int>("shownButtons");
    QTest::addColumn<int>("clicked");
    using B = console::MessageButton;
    QTest::newRow("error box") << int(console::MessageIcon::Critical) << int(B::Ok)
                               << int(QMessageBox::Critical) << int(QMessageBox::Ok) << int(B::Ok);
    // Answering No shows that the user's choice is passed back, since neither a fixed Ok nor a
    // fixed Yes would match.
    QTest::newRow("question, No") << int(console::MessageIcon::Question) << int(B::Yes | B::No)
                                  << int(QMessageBox::Question)
                                  << int(QMessageBox::Yes | QMessageBox::No) << int(B::No);
    QTest::newRow("no icon") << int(console::MessageIcon::None) << int(B::Ok)
                             << int(QMessageBox::NoIcon) << int(QMessageBox::Ok) << int(B::Ok);
}

void TestDialogs::messageIsRealMessageBox() {
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, shownIcon);
    QFETCH(int, shownButtons);
    QFETCH(int, clicked);
    QMessageBox::Icon boxIcon{};
    QMessageBox::StandardButtons boxButtons;
    QString title, text;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        boxIcon = box->icon();
        boxButtons = box->standardButtons();
        title = box->windowTitle();
        text = box->text();
        // Presses No where the row expects No and Ok in all other cases, so a row that expects Yes
        // would need a further case here.
        box->button(clicked == int(console::MessageButton::No) ? QMessageBox::No : QMessageBox::Ok)
            ->click();
    });
    // The result is the console's own button value, so the box's answer has to be translated back,
    // just as icon and buttons are translated on the way in.
    const console::MessageButton chosen = dialogs::showMessage(
        nullptr,
        {console::MessageIcon(icon), console::MessageButtons::fromInt(buttons),
         QStringLiteral("vevuvevod"), QStringLiteral("Unable to write to /x/quillan.ini")});
    QCOMPARE(int(boxIcon), shownIcon);
    QCOMPARE(int(boxButtons), shownButtons);
    QCOMPARE(title, QStringLiteral("vevuvevod"));
    QCOMPARE(text, QStringLiteral("Unable to write to /x/quillan.ini"));
    QCOMPARE(int(chosen), clicked);
}

void TestDialogs::openDialogOffersBackupFiles() {
    QStringList filters;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        dialog->reject();
    });
    // A rejected file dialog comes back as an empty path.
    QCOMPARE(dialogs::openFile(nullptr, u"数据恢复"_qs, console::kOpenDialog1Filter), QString());
    // "*.*" of the Windows filter must find every file here, also files without a dot.
    QCOMPARE(filters, QStringList({"备份文件(*.dbk)", "所有文件(*)"}));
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
            // While both are alive the newer one must answer, and the outer one's single answer
            // stays unused.
            ScriptedDialogs inner;
            inner.fileAnswers = {QStringLiteral("/backup/inner.dbk")};
            QCOMPARE(dialogs::openFile(nullptr, u"数据恢复"_qs, console::kOpenDialog1Filter),
                     QStringLiteral("/backup/inner.dbk"));
        }
        // The end of the inner answerer must put the outer one back, not leave the console with
        // none.
        QCOMPARE(dialogs::openFile(nullptr, u"数据恢复"_qs, console::kOpenDialog1Filter),
                 QStringLiteral("/backup/outer.dbk"));
        // One entry only: the request answered by inner never reached outer. The filter arrives
        // here already in Qt's form, with the parts joined by ;; and *.* turned into *.
        QCOMPARE(outer.fileFilters, QStringList{"备份文件(*.dbk);;所有文件(*)"});
    }
    // With no answerer left, the real box comes back.
    bool realBoxShown = false;
    // Queued only after both answerers are gone, since no real dialog would open while one is in
    // place.
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        realBoxShown = true;
        box->button(QMessageBox::Ok)->click();
    });
    dialogs::showMessage(nullptr, {console::MessageIcon::Critical, console::MessageButton::Ok,
                                   QStringLiteral("vevuvevod"), QStringLiteral("x")});
    // The flag is what counts, because an answerer could have returned a button without any box on
    // screen.
    QVERIFY(realBoxShown);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
