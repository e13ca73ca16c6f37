// Text forms of values and data packets for halvex-cli: a value as it prints, a text typed on the
// command line as a field's value, and a packet as a table whose columns line up on a terminal
// (Chinese characters take two columns there). Any thread.
#pragma once

#include "remote/data_packet.h"

#include <QTextStream>

namespace halvex {

QString displayText(const QVariant& value);
QVariant fieldValue(const remote::PacketField& field, const QString& text);
void printTable(QTextStream& out, const remote::DataPacket& packet);

} // namespace halvex
