#include "console/widgets/link_edit.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace {

// "http://..." and "https://..." as they are, "www...." as an http address; anything else is not
// a web address.
QUrl webAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.startsWith(u"www.", Qt::CaseInsensitive))
        url = QUrl(QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    return web && url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

} // namespace

LinkEdit::LinkEdit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent) {
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    QPalette linkPalette = palette();
    linkPalette.setColor(QPalette::Text, QColor(0, 128, 0));
    linkPalette.setColor(QPalette::Base, Qt::transparent);
    setPalette(linkPalette);
}

void LinkEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    emit clicked();
    if (const QUrl url = webAddress(text()); !url.isEmpty())
        QDesktopServices::openUrl(url);
}

void LinkEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    // Not the field's own word selection: the text is a link, not something to edit.
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void LinkEdit::leaveEvent(QEvent* event) {
    QLineEdit::leaveEvent(event);
    emit mouseLeft();
}
