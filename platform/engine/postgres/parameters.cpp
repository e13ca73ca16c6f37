/*
 * Statement values are laid out as the parallel arrays that libpq takes, where entry i of each
 * describes parameter i. The bytes themselves are owned by data_, and the pointers lead into them,
 * so its elements must stay unchanged while the arrays are in use.
 */
#include "engine/postgres/parameters.h"

#include <QDateTime>
#include <optional>

namespace engine::postgres {
namespace {

constexpr Oid kByteaOid = 17;

// The text of a value; nullopt for NULL.
std::optional<QByteArray> textOf(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return std::nullopt;
    case QMetaType::Bool:
        return value.toBool() ? QByteArray("true") : QByteArray("false");
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits are enough for any double to come back from its text
        // unchanged.
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_qs).toUtf8();
    default:
        return value.toString().toUtf8();
    }
}

} // namespace

Parameters::Parameters(const QVariantList& values, int count) {
    data_.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Past the end of the list this gives an invalid QVariant, which is sent as NULL.
        const QVariant value = values.value(i);
        const bool bytes = value.typeId() == QMetaType::QByteArray && !value.isNull();
        const std::optional<QByteArray> text = bytes ? value.toByteArray() : textOf(value);
        data_.append(text.value_or(QByteArray()));
        // Type 0 leaves the server to infer the type from the statement, so a number sent as text
        // can still fill an integer parameter.
        types_.push_back(bytes ? kByteaOid : 0);
        formats_.push_back(bytes ? 1 : 0);
        lengths_.push_back(static_cast<int>(data_.back().size()));
        // Only the null pointer marks NULL: an empty string has the same empty entry in data_ but
        // keeps a valid pointer.
        pointers_.push_back(text ? data_.back().constData() : nullptr);
    }
}

} // namespace engine::postgres
