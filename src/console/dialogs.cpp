/*
 * Puts the console's questions to whichever answerer current points at: the Qt dialogs by default,
 * another one while a ScopedAnswerer lives. runCommand runs a command and turns what it throws
 * into an error box, which takes the same route through showMessage. The backup file filter is
 * rewritten in Qt's syntax before the answerer gets it. The pointer is shared by all callers and
 * has no lock.
 */
#include "console/dialogs.h"

#include "console/connection_settings.h"
#include "os/error.h"
#include "os/program_info.h"

#include <QFileDialog>
#include <QStringList>
#include <exception>
#include <utility>

namespace dialogs {
namespace {

// The real dialogs, shown to the user.
class QtAnswerer : public Answerer {
public:
    QMessageBox::StandardButton message(QWidget* parent, const Message& message) override {
        QMessageBox box(message.icon, message.title, message.text, message.buttons, parent);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QString openFile(QWidget* parent, const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("打开"), QString(), filter);
    }

    std::optional<QString> editConnectionString(QWidget* parent, const QString& start) override {
        return ConnectionStringDialog::edit(parent, start);
    }
};

QtAnswerer qtAnswerer;
// Not owned, so an answerer must live as long as it is set here.
Answerer* current = &qtAnswerer;

// "Name(*.a)|*.a|All(*.*)|*.*" becomes "Name(*.a);;All(*)". "*.*" means every file on Windows;
// here it must be "*", or files without an extension would be left out.
QString toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList items;
    // Names and patterns come in pairs; a last name without patterns is dropped, and an empty
    // filter gives an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString patterns = parts[i + 1];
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

// Guards may nest, but must end in reverse order, since each restores the answerer it found.
ScopedAnswerer::ScopedAnswerer(Answerer& answerer)
    : previous_(std::exchange(current, &answerer)) {}

ScopedAnswerer::~ScopedAnswerer() {
    current = previous_;
}

QMessageBox::StandardButton showMessage(QWidget* parent, const Message& message) {
    return current->message(parent, message);
}

void showStandardError(QWidget* parent, const QString& text) {
    showMessage(parent, {QMessageBox::Critical, QMessageBox::Ok, os::programTitle(), text});
}

QString openBackupFile(QWidget* parent) {
    return current->openFile(parent, toQtFilter(kOpenDialog1Filter));
}

std::optional<QString> editConnectionString(QWidget* parent, const QString& start) {
    return current->editConnectionString(parent, start);
}

// An exception of neither type passes on to the caller.
void runCommand(QWidget* parent, const std::function<void()>& command) {
    try {
        command();
    } catch (const os::Error& error) {
        showStandardError(parent, error.message());
    } catch (const std::exception& error) {
        showStandardError(parent, QString::fromLocal8Bit(error.what()));
    }
}

} // namespace dialogs
