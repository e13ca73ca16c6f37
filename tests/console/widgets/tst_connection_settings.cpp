// Editing ConnStr from the console ("高级选项" and the tray's "属性(&P)"), and the editor dialog.
#include "console/widgets/connection_settings.h"
#include "console/widgets/untMain.h"
#include "console_test_support.h"
#include "console_window.h"
#include "engine/connection_string.h"
#include "os/ini_file.h"
#include "os/program_info.h"
#include "scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using OptionalString = std::optional<QString>;
// Lets the optional serve as a column type in the data tables. Having no value is kept apart from
// an empty string: it stands for a ConnStr that was not stored, or for an editor that was
// cancelled.
Q_DECLARE_METATYPE(OptionalString)

namespace {

// Password has to stay the second item, since a test below looks for it at index 1.
const QString kStored =
    QStringLiteral("Provider=SQLOLEDB.1;Password=0ld-Pw;Persist Security Info=True;User ID=sa;"
                   "Initial Catalog=Orsel_Person;Data Source=127.0.0.1\\QUILLANPERSON");
// Differs from kStored in Password, User ID and Data Source only, so editing those three fields of
// kStored must lead exactly here.
const QString kEdited =
    QStringLiteral("Provider=SQLOLEDB.1;Password=N3w-Pw;Persist Security Info=True;User ID=hr;"
                   "Initial Catalog=Orsel_Person;Data Source=10.0.0.7\\QUILLANPERSON");

// Runs one of the two entry points of the command.
void runEntry(TfrmMain& window, const QString& entry) {
    // Any name other than Button1 triggers the action N2. With the real editor this call returns
    // only after the dialog has closed.
    if (entry == u"Button1")
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Button1")),
                          Qt::LeftButton);
    else
        window.findChild<QAction*>(QStringLiteral("N2"))->trigger();
}

// Finds an input of the editor by its object name. The tests use the result without a null check,
// so these names are part of what the dialog has to keep.
QLineEdit* field(QWidget* dialog, const char* name) {
    return dialog->findChild<QLineEdit*>(QString::fromUtf8(name));
}

} // namespace

// The tests before the gap run the command from a console window, mostly with ScriptedDialogs
// answering for the editor, and look at what ends up in the ini file. The editor tests after it
// work on ConnectionStringDialog alone, with no console and no file.
class TestConnectionSettings : public QObject {
    Q_OBJECT
private slots:
    void writesResultBack_data();
    void writesResultBack();
    void refusedWriteShowsStandardError_data();
    void refusedWriteShowsStandardError();
    void damagedPasswordShowsErrorAndWritesNothing();
    void trayEntryLeavesHiddenConsoleHidden();

    void editorFillsFieldsFromString_data();
    void editorFillsFieldsFromString();
    void editorKeepsOtherItemsInPlace();
    void editorAddsOnlyFilledItemsToEmptyString();
    void editorReturnsResultOrCancel_data();
    void editorReturnsResultOrCancel();
};

void TestConnectionSettings::writesResultBack_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<OptionalString>("stored");
    QTest::addColumn<OptionalString>("answer");
    QTest::addColumn<QString>("result");

    // Both entry points get the same four cases, eight rows in all, so the button and the tray
    // action cannot drift apart.
    for (const char* entry : {"Button1", "N2"}) {
        QTest::addRow("%s cancel without ConnStr", entry)
            << entry << OptionalString() << OptionalString() << QString();
        QTest::addRow("%s cancel with ConnStr", entry)
            << entry << OptionalString(kStored) << OptionalString() << kStored;
        QTest::addRow("%s confirm with ConnStr", entry)
            << entry << OptionalString(kStored) << OptionalString(kEdited) << kEdited;
        QTest::addRow("%s confirm without ConnStr", entry)
            << entry << OptionalString() << OptionalString(kEdited) << kEdited;
    }
}

void TestConnectionSettings::writesResultBack() {
    QFETCH(QString, entry);
    QFETCH(OptionalString, stored);
    QFETCH(OptionalString, answer);
    QFETCH(QString, result);
    ConsoleTestSystem system;
    const Config config = system.config();
    // Rows without a stored value skip this, so the test itself puts no ConnStr into the file.
    if (stored)
        config.write(Config::kConnStr, *stored);
    ConsoleWindow frmMain(system.programFolder());
    TfrmMain& window = frmMain.window;
    ScriptedDialogs dialogs;
    // One answer for one request; an optional without a value plays the cancelled editor.
    dialogs.editorAnswers = {answer};

    runEntry(window, entry);

    // Proves that the editor was asked exactly once and was given the stored string in plain form,
    // or an empty one where nothing was stored.
    QCOMPARE(dialogs.editorStarts, QStringList{stored.value_or(QString())});
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(config.read(Config::kConnStr), result);
    // The raw bytes of the file, unlike the config.read above, which gives the password back in
    // plain form.
    const QByteArray text = system.iniText();
    // The line break in front ties the match to the start of a line. The key must be there even
    // after a cancel with nothing stored, then with an empty value.
    QVERIFY(text.contains("\nConnStr="));
    if (result.isEmpty())
        QVERIFY(text.contains("\nConnStr=\n"));
    // The password is never in the file as it stands.
    QVERIFY(!text.contains("0ld-Pw"));
    QVERIFY(!text.contains("N3w-Pw"));
}

void TestConnectionSettings::refusedWriteShowsStandardError_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("Button1") << "Button1";
    QTest::newRow("N2") << "N2";
}

void TestConnectionSettings::refusedWriteShowsStandardError() {
    QFETCH(QString, entry);
    ConsoleTestSystem system;
    // A folder where the file should be: no write can replace it, not even as root.
    QVERIFY(QDir().mkpath(system.iniPath()));
    ConsoleWindow frmMain(system.programFolder());
    TfrmMain& window = frmMain.window;
    ScriptedDialogs dialogs;
    // The answer confirms the editor, so the command has a changed string to write and runs into
    // the folder.
    dialogs.editorAnswers = {kEdited};

    runEntry(window, entry);

    QCOMPARE(dialogs.messages.size(), 1);
    const console::Message& box = dialogs.messages.first();
    QCOMPARE(box.icon, console::MessageIcon::Critical);
    QCOMPARE(box.buttons, console::MessageButtons(console::MessageButton::Ok));
    QCOMPARE(box.title, os::programTitle());
    QCOMPARE(box.text, QStringLiteral("Unable to write to ") + system.config().filePath());
    // The refused write must also leave the folder standing, not swap it for a file.
    QVERIFY(QFileInfo(system.iniPath()).isDir());
}

void TestConnectionSettings::damagedPasswordShowsErrorAndWritesNothing() {
    ConsoleTestSystem system;
    const Config config = system.config();
    config.write(Config::kConnStr, kStored);
    // Goes past Config to the ini file itself, because the damage has to be done to the password
    // in its stored form, not to the plain text that Config returns.
    const os::IniFile ini(system.iniPath());
    auto damaged = engine::ConnectionString::parse(ini.read(Config::kSection, Config::kConnStr));
    // Cutting four characters off the end leaves a string that still parses into items but whose
    // password can no longer be read back.
    damaged.set(QStringLiteral("Password"), damaged.value(QStringLiteral("Password")).chopped(4));
    ini.write(Config::kSection, Config::kConnStr, damaged.toString());
    // Taken after the damage but before the console window exists, so the comparison at the end
    // covers the window's construction as well as the command.
    const QByteArray before = system.iniText();
    ConsoleWindow frmMain(system.programFolder());
    TfrmMain& window = frmMain.window;
    ScriptedDialogs dialogs;

    runEntry(window, QStringLiteral("Button1"));

    // The error must come instead of the editor: opening it with a missing password could lead to
    // the damaged entry being overwritten.
    QVERIFY(dialogs.editorStarts.isEmpty());
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().icon, console::MessageIcon::Critical);
    QVERIFY(!dialogs.messages.first().text.isEmpty());
    QCOMPARE(system.iniText(), before);
}

void TestConnectionSettings::trayEntryLeavesHiddenConsoleHidden() {
    ConsoleTestSystem system;
    system.config().write(Config::kConnStr, kStored);
    ConsoleWindow frmMain(system.programFolder());
    TfrmMain& window = frmMain.window;
    // Starts as true so that the check below fails if the queued lambda never gets to look at the
    // window.
    bool visibleWhileAsked = true;
    // The real editor, owned by the hidden console.
    QTimer::singleShot(0, this, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(qobject_cast<ConnectionStringDialog*>(dialog));
        visibleWhileAsked = window.isVisible();
        field(dialog, "userId")->setText(QStringLiteral("hr"));
        // Accepting the dialog ends its modal loop, which lets the runEntry call below return.
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });

    runEntry(window, QStringLiteral("N2"));

    QVERIFY(!visibleWhileAsked);
    QVERIFY(!window.isVisible());
    // The replacement works on a copy, since QString::replace changes the string in place.
    // Everything but the user must come back as it was stored.
    QCOMPARE(system.config().read(Config::kConnStr),
             QString(kStored).replace("User ID=sa", "User ID=hr"));
}

void TestConnectionSettings::editorFillsFieldsFromString_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("fields"); // provider, data source, user, password, catalog

    QTest::newRow("default string")
        << kStored
        << QStringList{"SQLOLEDB.1", "127.0.0.1\\QUILLANPERSON", "sa", "0ld-Pw", "Orsel_Person"};
    QTest::newRow("empty") << QString() << QStringList{"", "", "", "", ""};
    // Text without any name=value pair is no error for the editor; it just starts with blank
    // fields.
    QTest::newRow("not a connection string") << "garbage" << QStringList{"", "", "", "", ""};
    // Item names match in any case, and the semicolon inside the quotes belongs to the value, so
    // the field shows a;b without the quotes.
    QTest::newRow("names in other case, quoted password")
        << "data source=srv;USER ID=u;password=\"a;b\"" << QStringList{"", "srv", "u", "a;b", ""};
}

void TestConnectionSettings::editorFillsFieldsFromString() {
    QFETCH(QString, start);
    QFETCH(QStringList, fields);
    ConnectionStringDialog dialog(start);
    QStringList shown;
    // The order of these names must match the order of the values in the fields column.
    for (const char* name : {"provider", "dataSource", "userId", "password", "initialCatalog"})
        shown << field(&dialog, name)->text();
    QCOMPARE(shown, fields);
    // The field masks its display only; text() still gives the plain password, as compared above.
    QCOMPARE(field(&dialog, "password")->echoMode(), QLineEdit::Password);
}

void TestConnectionSettings::editorKeepsOtherItemsInPlace() {
    // The editor has no field for the added item, and its value holds a semicolon, so it survives
    // only if it is quoted again on the way out.
    ConnectionStringDialog dialog(kStored + QStringLiteral(";Application Name=\"HR;srv\""));
    field(&dialog, "dataSource")->setText(QStringLiteral("10.0.0.7\\QUILLANPERSON"));
    field(&dialog, "password")->setText(QStringLiteral("N3w-Pw"));
    field(&dialog, "userId")->setText(QStringLiteral("hr"));

    const auto result = engine::ConnectionString::parse(dialog.connectionString());
    // The expected string goes through parse and toString as well, so the test fixes items and
    // their order but not the style of quoting. The fields were set in another order than the
    // string has, which must not matter.
    QCOMPARE(
        dialog.connectionString(),
        engine::ConnectionString::parse(kEdited + QStringLiteral(";Application Name=\"HR;srv\""))
            .toString());
    QCOMPARE(result.value(QStringLiteral("Application Name")), QStringLiteral("HR;srv"));
}

void TestConnectionSettings::editorAddsOnlyFilledItemsToEmptyString() {
    ConnectionStringDialog dialog{QString()};
    field(&dialog, "provider")->setText(QStringLiteral("SQLOLEDB.1"));
    field(&dialog, "dataSource")->setText(QStringLiteral("srv"));
    field(&dialog, "password")->setText(QStringLiteral("pw"));
    // User ID and Initial Catalog were left blank and the start string lacked them, so they are
    // not added as empty items.
    QCOMPARE(dialog.connectionString(),
             QStringLiteral("Provider=SQLOLEDB.1;Data Source=srv;Password=pw"));

    // An item the string had stays in its place when cleared.
    ConnectionStringDialog cleared(kStored);
    field(&cleared, "password")->clear();
    QCOMPARE(engine::ConnectionString::parse(cleared.connectionString()).items().at(1),
             engine::ConnectionString::Item(QStringLiteral("Password"), QString()));
}

void TestConnectionSettings::editorReturnsResultOrCancel_data() {
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<OptionalString>("result");
    // The expected text is the whole stored string with only the user changed.
    QTest::newRow("确定") << QDialogButtonBox::Ok
                          << OptionalString(QString(kStored).replace("User ID=sa", "User ID=hr"));
    // The user field is edited in this row too, so cancelling has to drop a real change and return
    // no value, not the start string.
    QTest::newRow("取消") << QDialogButtonBox::Cancel << OptionalString();
}

void TestConnectionSettings::editorReturnsResultOrCancel() {
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(OptionalString, result);
    // Queued first, because edit does not return until one of the dialog's buttons has closed it.
    QTimer::singleShot(0, this, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(qobject_cast<ConnectionStringDialog*>(dialog));
        field(dialog, "userId")->setText(QStringLiteral("hr"));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(button), Qt::LeftButton);
    });
    QCOMPARE(ConnectionStringDialog::edit(nullptr, kStored), result);
}

QTEST_MAIN(TestConnectionSettings)
#include "tst_connection_settings.moc"
