/*
 * Shows a connection string as a form and stores the result in the configuration. The constructor
 * parses the string into start_ and makes one line edit per login item, remembered in fields_
 * under the item's name. connectionString() lays the edited texts over a copy of start_.
 * editConnectionSettings goes through dialogs::editConnectionString, so a replaced answerer can
 * stand in for this dialog.
 */
#include "console/widgets/connection_settings.h"

#include "console/core/console_core.h"
#include "console/widgets/dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ConnectionStringDialog::ConnectionStringDialog(const QString& start, QWidget* parent)
    : QDialog(parent)
    , start_(engine::ConnectionString::parse(start)) {
    setObjectName(QStringLiteral("ConnectionStringDialog"));
    setWindowTitle(QStringLiteral("数据链接属性"));
    // CustomizeWindowHint turns off the default title bar hints, so the title and the close button
    // must be named again.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setMinimumWidth(360);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    addField(form, QStringLiteral("Provider"), QStringLiteral("provider"),
             QStringLiteral("提供程序："));
    addField(form, QStringLiteral("Data Source"), QStringLiteral("dataSource"),
             QStringLiteral("服务器名称："));
    addField(form, QStringLiteral("User ID"), QStringLiteral("userId"),
             QStringLiteral("用户名称："));
    // The echo mode masks the display alone; text() still returns the real password.
    addField(form, QStringLiteral("Password"), QStringLiteral("password"), QStringLiteral("密码："))
        ->setEchoMode(QLineEdit::Password);
    addField(form, QStringLiteral("Initial Catalog"), QStringLiteral("initialCatalog"),
             QStringLiteral("数据库："));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QLineEdit* ConnectionStringDialog::addField(QFormLayout* form, const QString& item,
                                            const QString& objectName, const QString& label) {
    // The dialog owns the edit as its parent; fields_ just points to it.
    auto* edit = new QLineEdit(start_.value(item), this);
    edit->setObjectName(objectName);
    form->addRow(label, edit);
    fields_.append({item, edit});
    return edit;
}

QString ConnectionStringDialog::connectionString() const {
    // With "Provider=A" as the start, clearing the provider keeps an empty Provider item, while an
    // untouched, empty User ID adds nothing.
    engine::ConnectionString result = start_;
    for (const Field& field : fields_) {
        // An item the string had keeps its place even when cleared; a new one is added only
        // when it has a value.
        if (result.contains(field.item) || !field.edit->text().isEmpty())
            result.set(field.item, field.edit->text());
    }
    return result.toString();
}

std::optional<QString> ConnectionStringDialog::edit(QWidget* parent, const QString& start) {
    ConnectionStringDialog dialog(start, parent);
    // Closing the window counts as a rejection too. Accepting a cleared form still returns a
    // string, so callers can tell it from a cancel.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.connectionString();
}

void editConnectionSettings(QWidget* dialogParent, ConsoleCore& console) {
    // The lambda refers to this function's parameters, so it must have finished before the
    // function returns.
    console.runCommand([&] {
        const Config& config = console.config();
        const QString start = config.read(Config::kConnStr);
        const std::optional<QString> edited = dialogs::editConnectionString(dialogParent, start);
        config.write(Config::kConnStr, edited.value_or(start));
    });
}
