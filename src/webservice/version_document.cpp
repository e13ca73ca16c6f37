/*
 * Cuts versions out by position alone, without checking the characters found there.
 */
#include "webservice/version_document.h"

namespace webservice {

namespace {

constexpr qsizetype kFieldLength = 6;

// The field that starts at position (counted from 1).
QString field(const QString& document, qsizetype position) {
    // mid counts from 0, so position 8 reads indexes 7 to 12; a start past the end gives an empty
    // string.
    return document.mid(position - 1, kFieldLength);
}

} // namespace

QString serverVersionOf(const QString& document) {
    return field(document, 1);
}

std::optional<QString> clientVersionOf(const QString& document, const QString& packageCode) {
    if (packageCode == u"c")
        return field(document, 8);
    if (packageCode == u"d")
        return field(document, 15);
    if (packageCode == u"a")
        return field(document, 22);
    return std::nullopt;
}

} // namespace webservice
