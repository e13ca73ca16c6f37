#include "console/core/backup_time.h"

namespace console {
namespace {

// "99:99:99" with a blank as the empty character.
const QString kEmptyField = QStringLiteral("  :  :  ");

bool isSeparator(qsizetype position) {
    return kEmptyField.at(position) == u':';
}

} // namespace

QString maskedBackupTime(const QString& text) {
    QString field = kEmptyField;
    qsizetype position = 0;
    for (const QChar c : text) {
        if (position >= field.size())
            break;
        if (isSeparator(position)) {
            ++position;
            if (c == u':')
                continue;
        }
        if (c.isNumber()) {
            field[position++] = c;
        } else if (c == u':') {
            // Jumps past the next separator, leaving the rest of this group blank.
            const qsizetype separator = field.indexOf(u':', position);
            if (separator >= 0)
                position = separator + 1;
        }
    }
    return field;
}

bool holdsNoTime(const QString& fieldText) {
    QString digits = fieldText;
    digits.remove(u':').remove(u' ');
    return digits.isEmpty();
}

} // namespace console
