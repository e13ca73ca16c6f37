// A read-only link field: shows a text in link style and, on a single left click, first reports
// the click and then opens the text it shows when that is a web address. GUI thread only.
#pragma once

#include <QLineEdit>

class LinkEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LinkEdit(const QString& text, QWidget* parent = nullptr);

signals:
    // Emitted before the shown text is opened, so a handler may replace the text to open.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
