#include "console/core/qt_chinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>
#include <memory>

bool useQtSimplifiedChineseTexts() {
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    QLocale::setDefault(chinese);
    // Installed for the life of the application; a second call installs nothing more.
    static QTranslator* const translator = [] {
        auto loaded = std::make_unique<QTranslator>(QCoreApplication::instance());
        if (!loaded->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            return static_cast<QTranslator*>(nullptr);
        QCoreApplication::installTranslator(loaded.get());
        return loaded.release();
    }();
    if (!translator)
        qWarning("Qt's Simplified Chinese translations (qtbase_zh_CN.qm) are not installed: "
                 "Qt's own texts stay English");
    return translator != nullptr;
}
