// Showing a file in the desktop's file manager. GUI thread only.
#pragma once

#include <QString>

// Opens the desktop's file manager on the file's folder with the file selected, where the desktop
// offers that (the file manager's D-Bus interface); otherwise opens the folder as the desktop
// opens folders. Returns at once; a failure is not reported.
void showInFileManager(const QString& filePath);
