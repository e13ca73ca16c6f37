#include "console/widgets/dialogs.h"

#include "console/widgets/connection_settings.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStringList>
#include <memory>
#include <utility>

namespace dialogs {
namespace {

QMessageBox::Icon boxIcon(console::MessageIcon icon) {
    switch (icon) {
    case console::MessageIcon::None:
        return QMessageBox::NoIcon;
    case console::MessageIcon::Information:
        return QMessageBox::Information;
    case console::MessageIcon::Warning:
        return QMessageBox::Warning;
    case console::MessageIcon::Critical:
        return QMessageBox::Critical;
    case console::MessageIcon::Question:
        break;
    }
    // Question leaves the switch by break, so every path returns an icon, even for a value outside
    // the enum.
    return QMessageBox::Question;
}

// Read in both directions. A button without a row here would be left out of the box by boxButtons.
constexpr std::pair<console::MessageButton, QMessageBox::StandardButton> kButtons[] = {
    {console::MessageButton::Ok, QMessageBox::Ok},
    {console::MessageButton::Cancel, QMessageBox::Cancel},
    {console::MessageButton::Yes, QMessageBox::Yes},
    {console::MessageButton::No, QMessageBox::No},
};

QMessageBox::StandardButton boxButton(console::MessageButton button) {
    for (const auto& [ours, standard] : kButtons) {
        if (ours == button)
            return standard;
    }
    return QMessageBox::NoButton;
}

// Ok and Cancel set in the flags give QMessageBox::Ok | QMessageBox::Cancel; no flags give an
// empty set.
QMessageBox::StandardButtons boxButtons(console::MessageButtons buttons) {
    QMessageBox::StandardButtons result;
    for (const auto& [button, standard] : kButtons) {
        if (buttons.testFlag(button))
            result |= standard;
    }
    return result;
}

// exec() returns the pressed standard button as an int, which is why the parameter is not a button
// type.
console::MessageButton chosenButton(int boxButton) {
    for (const auto& [button, standard] : kButtons) {
        if (standard == boxButton)
            return button;
    }
    return console::MessageButton::Cancel; // closed without a button
}

// The box breaks Chinese text between any two characters, and a web address at its hyphens,
// dots and slashes: word joiners between the address's characters keep it on one line.
QString withAddressesWhole(const QString& text) {
    static const QRegularExpression address(QStringLiteral("https?://[!-~]+"));
    QString shown = text;
    QRegularExpressionMatchIterator found = address.globalMatch(text);
    for (qsizetype inserted = 0; found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        for (qsizetype at = match.capturedStart() + 1; at < match.capturedEnd(); ++at)
            shown.insert(at + inserted++, QChar(0x2060));
    }
    return shown;
}

// A box narrower than its caption, the window's icon and its buttons shows "..." as its caption.
void makeRoomForCaption(QMessageBox* box) {
    constexpr int kTitleBarRoom = 140; // the window's icon and three buttons
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid)
        return;
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + kTitleBarRoom;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QMessageBox* newBox(QWidget* parent, const console::Message& message) {
    auto* box =
        new QMessageBox(boxIcon(message.icon), message.title, withAddressesWhole(message.text),
                        boxButtons(message.buttons), parent);
    if (message.defaultButton)
        box->setDefaultButton(boxButton(*message.defaultButton));
    makeRoomForCaption(box);
    return box;
}

// The file dialog's column "修改日期" in the console's locale: Qt's file model writes the dates
// in the system's, which may be English.
class ConsoleLocaleDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        constexpr int kModifiedColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && index.column() == kModifiedColumn && files)
            return QLocale().toString(files->lastModified(mapToSource(index)),
                                      QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

// The real dialogs, shown to the user.
class QtAnswerer : public Answerer {
public:
    console::MessageButton message(QWidget* parent, const console::Message& message) override {
        // Deletes the box as soon as it is answered; otherwise it would stay until its parent is
        // destroyed.
        const std::unique_ptr<QMessageBox> box(newBox(parent, message));
        return chosenButton(box->exec());
    }

    QString openFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter) override {
        QFileDialog dialog(parent, title, folder, filter);
        dialog.setObjectName(QStringLiteral("OpenDialog1"));
        // Qt's own dialog, in Chinese whatever the desktop's locale.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setProxyModel(new ConsoleLocaleDates(&dialog));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Any name: a missing file is not Qt's warning to give.
        dialog.setFileMode(QFileDialog::AnyFile);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }

    std::optional<QString> editConnectionString(QWidget* parent, const QString& start) override {
        return ConnectionStringDialog::edit(parent, start);
    }
};

QtAnswerer qtAnswerer;
// Points to an answerer it does not own; the initial one is static and lasts as long as the
// program.
Answerer* current = &qtAnswerer;

// "Name(*.a)|*.a|All(*.*)|*.*" becomes "Name(*.a);;All(*)". "*.*" means every file on Windows;
// here it must be "*", or files without an extension would be left out.
QString toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList items;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString patterns = parts[i + 1];
        // The name's own pattern list is cut off so that it does not appear twice. For
        // "Backup(*.bak;*.dat)|*.bak;*.dat" the patterns have 11 characters, so 13 go with the
        // brackets, and "Backup(*.bak *.dat)" comes out.
        if (description.endsWith(u'(' + patterns + u')'))
            description.chop(patterns.size() + 2);
        QString qtPatterns = patterns;
        qtPatterns.replace(u';', u' ');
        if (qtPatterns == u"*.*")
            qtPatterns = QStringLiteral("*");
        items << description + u'(' + qtPatterns + u')';
    }
    return items.join(u";;");
}

} // namespace

// Stores the old answerer and sets the new one in a single step; nested guards must unwind in
// reverse order.
ScopedAnswerer::ScopedAnswerer(Answerer& answerer)
    : previous_(std::exchange(current, &answerer)) {}

ScopedAnswerer::~ScopedAnswerer() {
    current = previous_;
}

console::MessageButton showMessage(QWidget* parent, const console::Message& message) {
    return current->message(parent, message);
}

void showNotice(QWidget* parent, const console::Message& message) {
    QMessageBox* box = newBox(parent, message);
    // No pointer to the box is kept after the return, so it has to delete itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

QString openFile(QWidget* parent, const QString& title, const QString& folder,
                 const QString& filter) {
    return current->openFile(parent, title, folder, toQtFilter(filter));
}

std::optional<QString> editConnectionString(QWidget* parent, const QString& start) {
    return current->editConnectionString(parent, start);
}

} // namespace dialogs
