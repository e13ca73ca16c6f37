// TfrmAbout, the modal window that names the server and lists its release history. GUI thread
// only.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void btnExitClick();

    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QPushButton* btnExit;
};
