// Editing the database connection string ConnStr: the editor dialog and the console command behind
// "高级选项" and "属性(&P)". GUI thread only.
#pragma once

#include "engine/connection_string.h"

#include <QDialog>
#include <QString>
#include <optional>

class ConsoleCore;
class QFormLayout;
class QLineEdit;

// Edits the items of a connection string that a login needs (provider, data source, user id,
// password, initial catalog); every other item of the string is kept, in its place.
class ConnectionStringDialog : public QDialog {
    Q_OBJECT
public:
    // Starts from start; an empty string or one without any item opens the editor empty.
    explicit ConnectionStringDialog(const QString& start, QWidget* parent = nullptr);

    // The edited string, password included.
    QString connectionString() const;

    // Shows the editor modally: the edited string, or nullopt when the user cancels.
    static std::optional<QString> edit(QWidget* parent, const QString& start);

private:
    struct Field {
        QString item;
        QLineEdit* edit;
    };

    QLineEdit* addField(QFormLayout* form, const QString& item, const QString& objectName,
                        const QString& label);

    engine::ConnectionString start_;
    QList<Field> fields_;
};

// Button1Click and N2Click: reads ConnStr, lets the user edit it and writes the result back, the
// starting string after a cancel. A failure is shown in the standard error box.
void editConnectionSettings(QWidget* dialogParent, ConsoleCore& console);
