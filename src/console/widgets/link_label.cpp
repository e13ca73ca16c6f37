#include "console/widgets/link_label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

QString withoutTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    QPalette linkPalette = palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    setPalette(linkPalette);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a press and a release inside the label, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    const QString underlined = withoutTrailingBlanks(text());
    if (underlined.isEmpty())
        return;
    // Where QLabel put the whole text; the line starts there and ends with the last non-blank.
    const QFontMetrics metrics(font());
    const QRect textArea = QStyle::alignedRect(
        layoutDirection(), QStyle::visualAlignment(layoutDirection(), alignment()),
        QSize(metrics.horizontalAdvance(text()), metrics.height()), contentsRect());
    const int y = textArea.top() + metrics.ascent() + metrics.underlinePos();
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), metrics.lineWidth()));
    painter.drawLine(textArea.left(), y,
                     textArea.left() + metrics.horizontalAdvance(underlined) - 1, y);
}
