#include "engine/sqlite/statement_split.h"

#include <QRegularExpression>
#include <sqlite3.h>
#include <utility>

namespace engine::sqlite {
namespace {

bool isBlank(const QByteArray& statement) {
    static const QRegularExpression blank(
        QStringLiteral(R"(^(?:\s|;|--[^\n]*(?:\n|$)|/\*(?:[^*]|\*(?!/))*(?:\*/|$))*$)"),
        QRegularExpression::DotMatchesEverythingOption);
    return blank.match(QString::fromUtf8(statement)).hasMatch();
}

} // namespace

QStringList statementsOf(const QString& text) {
    // sqlite3_complete reads up to a NUL: each semicolon in turn is followed by one, and the text
    // since the last statement's end is complete when the semicolon ends a statement.
    QByteArray utf8 = text.toUtf8();
    QStringList statements;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QByteArray statement = utf8.mid(start, end - start);
        if (!isBlank(statement))
            statements << QString::fromUtf8(statement);
        start = end;
    };
    for (qsizetype at = utf8.indexOf(';'); at >= 0; at = utf8.indexOf(';', at + 1)) {
        if (at + 1 == utf8.size()) {
            take(utf8.size());
            break;
        }
        const char next = std::exchange(utf8[at + 1], '\0');
        const bool ends = sqlite3_complete(utf8.constData() + start) != 0;
        utf8[at + 1] = next;
        if (ends)
            take(at + 1);
    }
    if (start < utf8.size())
        take(utf8.size());
    return statements;
}

} // namespace engine::sqlite
