// The console window's one way to ask the user something: message boxes, the file-open dialog
// OpenDialog1 and the connection-string editor. Tests put their own Answerer in place. GUI thread
// only.
#pragma once

#include "console/core/console_view.h"

#include <QString>
#include <optional>

class QWidget;

namespace dialogs {

// Whoever answers the console's questions: the user through real dialogs, or a test.
class Answerer {
public:
    virtual ~Answerer() = default;
    // Returns the button chosen.
    virtual console::MessageButton message(QWidget* parent, const console::Message& message) = 0;
    // Opens in folder; filter is in Qt's syntax ("Text (*.txt);;All (*)"). Returns the chosen
    // path, or empty.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter) = 0;
    // Returns the edited string with its password, or nullopt when the user cancels.
    virtual std::optional<QString> editConnectionString(QWidget* parent, const QString& start) = 0;
};

// Makes answerer the one that answers for the guard's lifetime, then restores the one before.
class ScopedAnswerer {
public:
    explicit ScopedAnswerer(Answerer& answerer);
    ~ScopedAnswerer();
    ScopedAnswerer(const ScopedAnswerer&) = delete;
    ScopedAnswerer& operator=(const ScopedAnswerer&) = delete;

private:
    Answerer* previous_;
};

console::MessageButton showMessage(QWidget* parent, const console::Message& message);
// A box that blocks no one: shown, and gone when the user closes it.
void showNotice(QWidget* parent, const console::Message& message);
// OpenDialog1 with its title, opening in folder; filter in the system's form
// ("name|patterns|..."). Returns the chosen path, or empty. A typed name comes back whether or not
// the file exists: whoever asked tells the user about a missing file in their own words.
QString openFile(QWidget* parent, const QString& title, const QString& folder,
                 const QString& filter);
std::optional<QString> editConnectionString(QWidget* parent, const QString& start);

} // namespace dialogs
