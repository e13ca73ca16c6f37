// The console's dialog seam: the real dialogs that it shows when no test answers, an answerer put
// in place and taken away again, and failures of a command reaching the standard error box.
#include "console/connection_settings.h"
#include "console/dialogs.h"
#include "console_test_support.h"
#include "os/error.h"
#include "os/program_info.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

// Calls the dialog functions both ways: with no answerer, so that a real modal dialog opens, and
// with ScriptedDialogs in place, which records the question and returns a prepared answer. A real
// dialog blocks its caller, so whenOpen has to be called first; its callback then works the dialog
// and closes it, and the checks run after the call returns. The last test throws inside runCommand
// and reads what reached the answerer.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void standardErrorIsRealMessageBox();
    void openDialogOffersBackupFiles();
    void connectionEditorIsRealDialog();
    void answererIsInPlaceForItsLifetime();
    void commandFailuresReachErrorBox_data();
    void commandFailuresReachErrorBox();

private:
    // Runs inspect on the modal dialog that the next call opens.
    template <class Dialog> void whenOpen(const std::function<void(Dialog*)>& inspect) {
        // The zero timer cannot fire here, because nothing returns to an event loop before the
        // dialog opens. It fires in the dialog's own loop, when the dialog is already the active
        // modal widget.
        QTimer::singleShot(0, this, [inspect] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            inspect(dialog);
        });
    }
};

void TestDialogs::standardErrorIsRealMessageBox() {
    dialogs::Message shown{};
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        // Copies the values while the box is open, so the comparisons below need no pointer to it.
        shown = {box->icon(), box->standardButtons(), box->windowTitle(), box->text()};
        box->button(QMessageBox::Ok)->click();
    });
    dialogs::showStandardError(nullptr, QStringLiteral("Unable to write to /x/quillan.ini"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(shown.title, os::programTitle());
    QCOMPARE(shown.text, QStringLiteral("Unable to write to /x/quillan.ini"));
}

void TestDialogs::openDialogOffersBackupFiles() {
    QStringList filters;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        dialog->reject();
    });
    QCOMPARE(dialogs::openBackupFile(nullptr), QString());
    // "*.*" of the Windows filter must find every file here, also files without a dot.
    QCOMPARE(filters, QStringList({"备份文件(*.dbk)", "所有文件(*)"}));
}

void TestDialogs::connectionEditorIsRealDialog() {
    whenOpen<ConnectionStringDialog>([](ConnectionStringDialog* dialog) {
        // Changes the data source alone, so the result also shows that the password given at the
        // start survives the round trip: srv1 becomes srv2 and Password=pw stays.
        dialog->findChild<QLineEdit*>(QStringLiteral("dataSource"))
            ->setText(QStringLiteral("srv2"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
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
            // The inner answerer is asked although the outer one still has an answer waiting,
            // which the next call then takes.
            QCOMPARE(dialogs::openBackupFile(nullptr), QStringLiteral("/backup/inner.dbk"));
        }
        QCOMPARE(dialogs::openBackupFile(nullptr), QStringLiteral("/backup/outer.dbk"));
        // One entry, not two: the question asked during the inner scope never reached the outer
        // answerer.
        QCOMPARE(outer.fileFilters, QStringList{"备份文件(*.dbk);;所有文件(*)"});
    }
    // With no answerer left, the real box comes back.
    bool realBoxShown = false;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        realBoxShown = true;
        box->button(QMessageBox::Ok)->click();
    });
    dialogs::showStandardError(nullptr, QStringLiteral("x"));
    QVERIFY(realBoxShown);
}

void TestDialogs::commandFailuresReachErrorBox_data() {
    // An empty text doubles as the mark of the row that throws nothing; the checks branch on it.
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("text");
    QTest::newRow("os::Error") << 0 << "无法连接数据库";
    QTest::newRow("other exception") << 1 << "bad thing";
    QTest::newRow("no failure") << 2 << "";
}

void TestDialogs::commandFailuresReachErrorBox() {
    QFETCH(int, failure);
    QFETCH(QString, text);
    ScriptedDialogs answers;
    bool after = false;
    dialogs::runCommand(nullptr, [&] {
        if (failure == 0)
            throw os::Error(text);
        if (failure == 1)
            throw std::runtime_error(text.toStdString());
        // Reached only when nothing was thrown, so it tells a completed command from an
        // interrupted one.
        after = true;
    });
    QCOMPARE(after, text.isEmpty());
    // The test getting this far after a throw shows that runCommand let no exception out; the one
    // message shows that it was reported once.
    QCOMPARE(answers.messages.size(), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty()) {
        QCOMPARE(answers.messages.first().text, text);
        QCOMPARE(answers.messages.first().icon, QMessageBox::Critical);
    }
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
