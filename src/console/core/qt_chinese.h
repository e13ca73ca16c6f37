// Qt's own texts in the console (the buttons of message boxes, the file dialog's labels, buttons,
// column headings and warnings, the standard context menus, the network's failures in the log) in
// Simplified Chinese, whatever the system's locale: the console is a Chinese program. Main thread,
// after the application object exists.
#pragma once

// Installs Qt's Simplified Chinese translations (Debian's qt6-translations-l10n) and makes
// Simplified Chinese the default locale of Qt's widgets (dates and sizes in the file dialog).
// Returns false, after a warning, when the translations are not installed: Qt's texts then stay
// English.
bool useQtSimplifiedChineseTexts();
