// A read-only link field: shows a text in link style and, on a single left click, first reports
// the click and then opens the text it shows when that is a web address. It also reports a double
// click (after the click of its first press) and the mouse leaving it. GUI thread only.
#pragma once

#include <QLineEdit>

class LinkEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LinkEdit(const QString& text, QWidget* parent = nullptr);

signals:
    // Emitted before the shown text is opened, so a handler may replace the text to open.
    void clicked();
    void doubleClicked();
    void mouseLeft();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
