// Gives a top-level window the console's classic fixed dialog frame. GUI thread only.
#pragma once

#include <QSize>

class QWidget;

// A frame with only the close box (no minimise, maximise or resize), the given client size, and
// its place in the middle of the screen.
void makeFixedWindow(QWidget* window, QSize clientSize);
