// The setup program's window: says what will be installed, installs it when the user confirms and
// shows the outcome. GUI thread.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class SetupWindow : public QDialog {
    Q_OBJECT
public:
    // install carries out the setup and throws os::Error on failure.
    SetupWindow(const QString& instance, std::function<void()> install, QWidget* parent = nullptr);

    bool installed() const { return installed_; }

private:
    void installClicked();

    std::function<void()> install_;
    QLabel* message_;
    QPushButton* installButton_;
    QPushButton* cancelButton_;
    bool installed_ = false;
};
