#include "console/core/qt_chinese.h"

#include "os/system_root.h"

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
    // The copy that the package ships, else Qt's installed translations (a build's trial run).
    static QTranslator* const translator = [] {
        auto loaded = std::make_unique<QTranslator>(QCoreApplication::instance());
        for (const QString& folder : {os::SystemRoot::translationsDir(),
                                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
            if (loaded->load(QStringLiteral("qtbase_zh_CN"), folder)) {
                QCoreApplication::installTranslator(loaded.get());
                return loaded.release();
            }
        }
        return static_cast<QTranslator*>(nullptr);
    }();
    if (!translator)
        qWarning("Qt's Simplified Chinese translations (qtbase_zh_CN.qm) are not installed: "
                 "Qt's own texts stay English");
    return translator != nullptr;
}
