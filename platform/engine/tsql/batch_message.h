// The text of a RAISERROR message: its %d, %i, %u, %s, %x, %X and %o placeholders (with flags,
// width and precision as printf reads them, * taking them from the arguments) filled from the
// arguments in order, %% a percent sign. Any thread.
#pragma once

#include <QString>
#include <QVariantList>

namespace tsql {

// A placeholder without an argument is written "(null)", as SQL Server writes it.
QString formatMessage(const QString& format, const QVariantList& arguments);

} // namespace tsql
