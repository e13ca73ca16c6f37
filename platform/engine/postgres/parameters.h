// The values of a statement's parameters as libpq sends them: text for every value but byte
// arrays, which go as bytea in binary form; a missing or null value is SQL NULL. Used by one
// thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantList>
#include <libpq-fe.h>
#include <vector>

namespace engine::postgres {

class Parameters {
public:
    Parameters() = default;
    // The first count values (nulls for those missing).
    Parameters(const QVariantList& values, int count);

    int count() const { return static_cast<int>(pointers_.size()); }
    const Oid* types() const { return types_.data(); }
    const char* const* values() const { return pointers_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    QList<QByteArray> data_;
    std::vector<Oid> types_;
    std::vector<const char*> pointers_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
};

} // namespace engine::postgres
