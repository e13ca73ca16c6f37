/*
 * Builds the about window as a fixed layout in its constructor: a white band with the server's
 * name, a coloured strip on the left, the release history and a close button. Enter, Esc and a
 * mouse click are all led to the button's clicked signal, so the window has one way out through
 * btnExitClick. The parent given to each widget owns it, so nothing is deleted by hand.
 */
#include "console/widgets/untAbout.h"

#include "console/widgets/fixed_window.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// A plain QWidget does not paint its palette's Window colour as a child; setAutoFillBackground
// makes the colour show.
QWidget* colouredPanel(QWidget* parent, const QColor& colour, const QRect& geometry) {
    auto* panel = new QWidget(parent);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    panel->setGeometry(geometry);
    return panel;
}

QString releaseHistory() {
    QFile file(QStringLiteral(":/release_history.txt"));
    // Compiled into the program, so it is always there.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于..."));
    makeFixedWindow(this, QSize(592, 378));
    QFont formFont = font();
    formFont.setPixelSize(12);
    setFont(formFont);

    QWidget* band = colouredPanel(this, Qt::white, QRect(0, 0, 592, 57));
    band->setObjectName(QStringLiteral("TopBand"));
    Label1 = new QLabel(QStringLiteral("vevevavi：服务器"), band);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 14, 400, 30);
    QFont titleFont = Label1->font();
    titleFont.setPixelSize(19);
    titleFont.setBold(true);
    Label1->setFont(titleFont);
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(blue);

    colouredPanel(this, QColor(90, 226, 175), QRect(0, 57, 137, 305))
        ->setObjectName(QStringLiteral("SidePanel"));

    // Starts 8 pixels right of the 137 pixel strip and ends at x = 584, in line with the button's
    // right edge.
    Memo1 = new QPlainTextEdit(releaseHistory(), this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(145, 65, 439, 267);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    btnExit = new QPushButton(QStringLiteral("关闭"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setGeometry(504, 342, 80, 26);
    btnExit->setDefault(true);
    btnExit->setFocus();
    connect(btnExit, &QPushButton::clicked, this, &TfrmAbout::btnExitClick);
}

// QDialog itself would answer Esc with a reject; through the button, exec() returns Accepted for
// Esc as well.
void TfrmAbout::keyPressEvent(QKeyEvent* event) {
    // btnExit is the cancel button as well as the default one: Esc clicks it too.
    if (event->matches(QKeySequence::Cancel))
        btnExit->click();
    else
        QDialog::keyPressEvent(event);
}

void TfrmAbout::btnExitClick() {
    accept();
}
