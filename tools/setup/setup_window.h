// The setup program's window: says what will be installed, asks for the sa password when the
// installation holds none (typed twice), installs when the user confirms and shows the outcome.
// GUI thread.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class SetupWindow : public QDialog {
    Q_OBJECT
public:
    // install carries out the setup and throws os::Error on failure; it receives the password the
    // user typed, or an empty text when the window does not ask for one.
    SetupWindow(const QString& instance, bool asksPassword,
                std::function<void(const QString& typedPassword)> install,
                QWidget* parent = nullptr);

    bool installed() const { return installed_; }

private:
    void addPasswordFields(QVBoxLayout* layout);
    // The typed password, or nullopt after telling the user why it cannot be used.
    std::optional<QString> typedPassword();
    void installClicked();

    std::function<void(const QString&)> install_;
    QLabel* message_;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    QPushButton* installButton_;
    QPushButton* cancelButton_;
    bool installed_ = false;
};
