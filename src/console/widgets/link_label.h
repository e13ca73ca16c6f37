// A label drawn as a link that reports a left click, for the console's command labels. GUI thread
// only.
#pragma once

#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Underlines the text but not its trailing blanks ("服务器：   ").
    void paintEvent(QPaintEvent* event) override;
};
