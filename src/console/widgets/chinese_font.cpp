/*
 * Changes a copy of the application font and sets it back, so size and weight stay as they were.
 */
#include "console/widgets/chinese_font.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

void preferSimplifiedChineseForms() {
    QFont font = QApplication::font();
    font.setFamilies({font.family(), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    QApplication::setFont(font);
}
