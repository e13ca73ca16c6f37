/*
 * Connects an ICU collator to SQLite, so that text is compared by language rules under the
 * collation's name. SQLite keeps the collator as the callback's context and hands it to
 * compareUtf8 for each comparison. It closes the collator through closeCollator when the
 * connection closes or the name is registered again.
 */
#include "engine/sqlite/collation.h"

#include "engine/engine_error.h"

#include <sqlite3.h>
#include <unicode/ucol.h>

namespace engine::sqlite {
namespace {

int compareUtf8(void* collator, int leftSize, const void* left, int rightSize, const void* right) {
    UErrorCode status = U_ZERO_ERROR;
    // The sizes are in bytes, and SQLite does not promise a terminating zero, so they must be
    // passed on.
    const UCollationResult result =
        ucol_strcollUTF8(static_cast<UCollator*>(collator), static_cast<const char*>(left),
                         leftSize, static_cast<const char*>(right), rightSize, &status);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

void closeCollator(void* collator) {
    ucol_close(static_cast<UCollator*>(collator));
}

} // namespace

QString knownCollation(const QString& name) {
    // Returning the constant gives one spelling to store: "chinese_prc_ci_as" becomes
    // "Chinese_PRC_CI_AS".
    return name.compare(kChineseCollation, Qt::CaseInsensitive) == 0 ? kChineseCollation
                                                                     : QString();
}

void registerCollations(sqlite3* db) {
    UErrorCode status = U_ZERO_ERROR;
    // Each connection gets a collator of its own: a connection is used by one thread at a time.
    UCollator* collator = ucol_open("zh", &status);
    if (U_SUCCESS(status))
        ucol_setStrength(collator, UCOL_SECONDARY); // case-insensitive, accent-sensitive
    if (U_FAILURE(status)) {
        // When ucol_open failed the collator is null, which ucol_close accepts.
        ucol_close(collator);
        throw EngineError(ErrorCode::StatementFailed, u"The collation "_qs + kChineseCollation +
                                                          u" is not available: "_qs +
                                                          QString::fromLatin1(u_errorName(status)));
    }
    sqlite3_create_collation_v2(db, kChineseCollation.toUtf8().constData(), SQLITE_UTF8, collator,
                                compareUtf8, closeCollator);
}

} // namespace engine::sqlite
