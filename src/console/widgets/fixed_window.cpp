/*
 * Swaps the window's frame hints, then fixes and centres its size; call it before showing the
 * window, because setWindowFlags hides a visible one.
 */
#include "console/widgets/fixed_window.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

void makeFixedWindow(QWidget* window, QSize clientSize) {
    // Keeps the window's type, such as dialog, while its other flags are replaced.
    const Qt::WindowFlags kind = window->windowFlags() & Qt::WindowType_Mask;
    window->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window->setFixedSize(clientSize);
    window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, clientSize,
                                            window->screen()->availableGeometry()));
}
