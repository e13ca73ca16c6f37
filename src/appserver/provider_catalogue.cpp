/*
 * Builds the list of provider definitions from three tables of names, one for each pairing of
 * cursor type and timeout. The first call to providerCatalogue runs build, which appends the
 * groups in turn and derives each query's name from its provider's; later calls return the same
 * list. Moving a name to another table therefore changes its cursor or timeout as well as its
 * place in the list.
 */
#include "appserver/provider_catalogue.h"

namespace appserver {
namespace {

using CursorType = engine::Query::CursorType;

// Group A: the scratch and report queries, keyset cursor, the default 30 s.
const char* const kGroupA[] = {"dspTemp",   "dspTemp2", "dspTemp3", "dspTemp4",
                               "dspReport", "dspTemp5", "dspTemp6", "dspTemp7"};
// Group B: keyset cursor, 300 s.
const char* const kGroupB[] = {"dspOther_IN_Code",
                               "dspOther_OUT_Code",
                               "dspProduct_Code",
                               "dspProduct_PUTG_Code",
                               "dspSell_PUTG_Out",
                               "dspStock",
                               "dspStock_Receiving_Receipt",
                               "dspStock_Returns_Code",
                               "dspOther_IN_Code_Detail",
                               "dspOther_OUT_Code_Detail",
                               "dspProduct_Code_Detail",
                               "dspProduct_PUTG_Code_Detail",
                               "dspSell_PUTG_Out_Code_Detail",
                               "dspSell_Returns_Code_Detail",
                               "dspStock_Receiving_Receipt_Code_Detail",
                               "dspStock_Returns_Code_Detail",
                               "dspGoods1",
                               "dspReciprocation_Units1",
                               "dspPerson1",
                               "dspPerson2",
                               "dspWork1",
                               "dspWork2"};
// Group C: static cursor, 300 s.
const char* const kGroupC[] = {"dspUser",
                               "dspLimit",
                               "dspGoods",
                               "dspGoods_Sort_Setup",
                               "dspLimitBill",
                               "dspReciprocation_Units",
                               "dspSell_Returns_Code",
                               "dspUnit_Sort",
                               "dspWarehouse_Setup",
                               "dspWarehouse_Setup1",
                               "dspCheckMonthEnd",
                               "dspCheckMonthEnd_Detail",
                               "dspStock_Move",
                               "dspStock_Move_Detail",
                               "dspStock_Order",
                               "dspSell_Order",
                               "dspStock_Order_Detail",
                               "dspSell_Order_Detail",
                               "dspPerson3",
                               "dspWork3",
                               "dspWork4",
                               "dspMonth",
                               "dspMoreUser",
                               "dspAssessTable"};

// Shared by the two providers that addGroup singles out by name.
const QString kBillSql = QStringLiteral("select * from t_bill");

// qry in place of dsp; the scratch queries are spelt qrytemp, qrytemp2...
QString queryNameOf(const QString& provider) {
    // Drops the first three characters without checking them, so names in the tables must begin
    // with "dsp": dspUser gives qryUser.
    const QString stem = provider.mid(3);
    // The whole stem is put in lower case, so dspTemp2 gives qrytemp2. The test is case-sensitive
    // and looks only at the start, so a new name beginning with dspTemp would be treated the same
    // way.
    if (stem.startsWith(QLatin1String("Temp")))
        return QStringLiteral("qry") + stem.toLower();
    return QStringLiteral("qry") + stem;
}

// The array is taken by reference so that its length is deduced, and a name added to a table needs
// no count changed.
template <std::size_t N>
void addGroup(QList<ProviderDefinition>& list, const char* const (&names)[N], CursorType cursor,
              int timeout) {
    for (const char* name : names) {
        ProviderDefinition definition;
        definition.name = QLatin1String(name);
        definition.queryName = queryNameOf(definition.name);
        definition.cursorType = cursor;
        definition.commandTimeout = timeout;
        // Compared by exact name, whichever group is being added: dspOther_OUT_Code comes with
        // group B, dspLimitBill with group C. For the others presetSql stays empty.
        if (definition.name == QLatin1String("dspOther_OUT_Code") ||
            definition.name == QLatin1String("dspLimitBill"))
            definition.presetSql = kBillSql;
        list.append(definition);
    }
}

// The order of the calls is the order of the list: 8, 22 and 24 entries, 54 in all.
QList<ProviderDefinition> build() {
    QList<ProviderDefinition> list;
    addGroup(list, kGroupA, CursorType::Keyset, 30);
    addGroup(list, kGroupB, CursorType::Keyset, 300);
    addGroup(list, kGroupC, CursorType::Static, 300);
    return list;
}

} // namespace

const QList<ProviderDefinition>& providerCatalogue() {
    // Initialised once even when several threads call at the same time, and never changed
    // afterwards, so references to its entries, such as the one a DatasetProvider keeps, hold
    // until the program ends.
    static const QList<ProviderDefinition> catalogue = build();
    return catalogue;
}

} // namespace appserver
