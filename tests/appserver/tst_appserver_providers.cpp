// The data module's providers through a real class factory and loopback TCP: the catalogue, the
// preset and client statements, packets of a chosen size, and applying deltas.
#include "appserver_fixture.h"
#include "engine/engine_error.h"

#include <QTest>

using remote::ProviderFlag::InKey;
using remote::ProviderFlag::InUpdate;
using remote::ProviderFlag::InWhere;

class TestAppServerProviders : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void providerNamesSortedAndComplete();
    void providerFoundWhateverItsCase();
    void unknownProviderRefused();
    void presetStatementOrClientText();
    void emptyStatementFailsWithEngineError();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row; renaming one without the other breaks the pairing.
    void packetSizes_data();
    void packetSizes();
    void executeRunsClientStatement();
    void valuesServedInTheFormOfTheirType_data();
    void valuesServedInTheFormOfTheirType();

    void updateLocatesRowByFirstColumnOnly();
    void insertOnlyDeltaKeepsFlags();
    void mixedDeltaMakesFirstColumnTheKey();
    void missingRowReported();
    void keyMatchingManyRowsChangesNothing();
    void engineFailureReportedWithCurrentRow();
    void failedInsertionReportsTheRowWithItsKey();
    void maxErrors_data();
    void maxErrors();
    void identifiersAndValuesAreNeverSql();
    void appliedValuesKeptInTheFormOfTheirType();
    void failureShowsCurrentRowInTheFormOfItsTypes();
    void applyInsideTheClientsTransactionIsDecidedByIt_data();
    void applyInsideTheClientsTransactionIsDecidedByIt();
    void failedApplyInsideTheClientsTransactionKeepsItsEarlierChanges();

private:
    QVariantList billRow(const QString& billNo);
    // Connects client_ anew as a client in the engine's own dialect, for the tests that send
    // BEGIN, COMMIT and ROLLBACK: SQL Server's transaction statements are translated with its
    // batches, which the server does not take yet.
    void connectInEnginesDialect();
    std::unique_ptr<AppServerFixture> fx_;
    std::unique_ptr<halvex::HalvexClient> client_;
};

void TestAppServerProviders::init() {
    fx_ = std::make_unique<AppServerFixture>();
    QVERIFY(fx_->isValid());
    // The tests depend on these rows by position as well as by value: rows[1] is B2 and rows[3] is
    // the first DUP. The table has no key, DUP stands twice so that one first-column value matches
    // two rows, and the CHECK gives a way to make the engine refuse an update.
    AppServerFixture::execute(QStringLiteral(
        "CREATE TABLE t_bill (BillNo TEXT, Memo TEXT, Amount INTEGER CHECK (Amount >= 0));"
        "INSERT INTO t_bill VALUES ('B1', 'first', 10), ('B2', 'second', 20), "
        "('B3', 'third', 30), ('DUP', 'a', 1), ('DUP', 'b', 2);"));
    // The id is generated when an insertion leaves it out, yet can also be given, as here. It must
    // be unique too: failedInsertionReportsTheRowWithItsKey() inserts id 1 again and expects a
    // constraint violation.
    AppServerFixture::execute(u"CREATE TABLE t_seq (id "_qs + EngineFixture::generatedKeyType() +
                              u", name TEXT); INSERT INTO t_seq VALUES (1, 'one');"_qs);
    client_ = fx_->connect();
    QVERIFY(client_);
}

void TestAppServerProviders::connectInEnginesDialect() {
    AppServerFixture::setClientSqlDialect(QStringLiteral("native"));
    client_ = fx_->connect();
    QVERIFY(client_);
}

void TestAppServerProviders::cleanup() {
    // The client goes before the fixture, so that its connection closes while the server is still
    // there.
    client_.reset();
    fx_.reset();
}

// Reads the row afresh through a provider, so it shows what the table holds now and not what an
// earlier packet said. Of several matches it returns the one with the lowest Memo, and with none
// an empty list. The number is put into the SQL text as it is, so it must not contain a quote.
QVariantList TestAppServerProviders::billRow(const QString& billNo) {
    const remote::DataPacket p = client_->fetch(
        QStringLiteral("dspTemp"),
        QStringLiteral("select * from t_bill where BillNo = '%1' order by Memo").arg(billNo));
    return p.rows.value(0);
}

void TestAppServerProviders::providerNamesSortedAndComplete() {
    const QStringList names = client_->providerNames();
    // An exact count: adding or removing a provider means changing it here, in the duplicate check
    // below and in unknownProviderRefused().
    QCOMPARE(names.size(), 54);
    QStringList sorted = names;
    // The order ignores case, as the lookup of a provider by name does.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(names, sorted);
    for (const char* name : {"dspTemp", "dspTemp7", "dspReport", "dspOther_OUT_Code",
                             "dspStock_Receiving_Receipt_Code_Detail", "dspWork2", "dspUser",
                             "dspLimitBill", "dspAssessTable", "dspMoreUser"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
    // Sorting does not reveal duplicates. A set as large as the list does, since a repeated name
    // would make it smaller.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 54);
}

void TestAppServerProviders::providerFoundWhateverItsCase() {
    // No statement is given, so the five rows of t_bill also show that the preset statement was
    // found under the differently cased name.
    const remote::DataPacket p = client_->fetch(QStringLiteral("DSPLIMITBILL"));
    QCOMPARE(p.rows.size(), 5);
}

void TestAppServerProviders::unknownProviderRefused() {
    try {
        client_->fetch(QStringLiteral("dspNope"), QStringLiteral("select 1"));
        QFAIL("an unknown provider answered");
    } catch (const remote::RemoteError& e) {
        // The message repeats the name as the client wrote it.
        QCOMPARE(e.message(), QStringLiteral("Provider not exported: dspNope"));
    }
    // The connection goes on.
    QCOMPARE(client_->providerNames().size(), 54);
}

void TestAppServerProviders::presetStatementOrClientText() {
    for (const char* provider : {"dspLimitBill", "dspOther_OUT_Code"}) {
        const remote::DataPacket all = client_->fetch(QLatin1String(provider));
        QCOMPARE(all.rows.size(), 5);
        QCOMPARE(all.fields.size(), 3);
        // The expected name goes through fieldName() because engines differ in how they report a
        // name created without quotes; PostgreSQL folds it to lower case.
        QCOMPARE(all.fields[0].name, EngineFixture::fieldName(QStringLiteral("BillNo")));
        QCOMPARE(all.fields[0].originTable, QStringLiteral("t_bill"));
        QVERIFY(!all.more);
        // Of the amounts 10, 20, 30, 1 and 2, two are above 15. Two rows with one field, against
        // five with three, show that the client's text replaced the preset statement and did not
        // merely filter its result.
        const remote::DataPacket own = client_->fetch(
            QLatin1String(provider), QStringLiteral("select Amount from t_bill where Amount > 15"));
        QCOMPARE(own.rows.size(), 2);
        QCOMPARE(own.fields.size(), 1);
        // The client's text was for that request only.
        QCOMPARE(client_->fetch(QLatin1String(provider)).rows.size(), 5);
    }
}

void TestAppServerProviders::emptyStatementFailsWithEngineError() {
    // This provider has no preset statement to fall back on. The next line shows that the provider
    // itself works once it is given a text.
    QVERIFY_THROWS_EXCEPTION(remote::RemoteError, client_->fetch(QStringLiteral("dspUser")));
    QCOMPARE(client_->fetch(QStringLiteral("dspUser"), QStringLiteral("select 1")).rows.size(), 1);
    // Running it for its effect fails the same way: nothing ran.
    for (const QString& text : {QString(), QStringLiteral(" -- nothing\n")}) {
        // A text that holds nothing but a comment counts as empty, just like a null string, and
        // both must give the same message.
        try {
            client_->call(QStringLiteral("AS_Execute"),
                          {QStringLiteral("dspUser"), text, QVariant(), QVariant()});
            QFAIL("an empty statement succeeded");
        } catch (const remote::RemoteError& e) {
            QCOMPARE(e.message(), QStringLiteral("The statement is empty."));
        }
    }
}

// Both rows go through the same sequence of fetches. Each has its own fixture, which is why
// packetSizes() can create t_many without dropping it first.
void TestAppServerProviders::packetSizes_data() {
    QTest::addColumn<QString>("provider"); // both cursor kinds
    QTest::newRow("keyset") << "dspStock";
    QTest::newRow("static") << "dspGoods";
}

void TestAppServerProviders::packetSizes() {
    QFETCH(QString, provider);
    // The values run from 1 to 2500 and equal their position in the ordered result, so the first
    // value of a packet tells where the cursor stood.
    AppServerFixture::execute(QStringLiteral(
        "CREATE TABLE t_many (n INTEGER);"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2500) "
        "INSERT INTO t_many SELECT i FROM c;"));
    const QString sql = QStringLiteral("select n from t_many order by n");
    // A count of 0 asks for the field list alone. No row has been delivered yet, so more must be
    // true although the packet is empty.
    const remote::DataPacket fieldsOnly = client_->fetch(provider, sql, 0);
    QCOMPARE(fieldsOnly.fields.size(), 1);
    QCOMPARE(fieldsOnly.rows.size(), 0);
    QVERIFY(fieldsOnly.more);
    // The field list left the cursor where it was: the rows start at the first.
    const remote::DataPacket first = client_->fetch(provider, sql, 1200);
    QCOMPARE(first.rows.size(), 1200);
    QCOMPARE(first.rows.first().first().toInt(), 1);
    QVERIFY(first.more);
    // With an empty statement the provider goes on with the one it has open: after rows 1 to 1200
    // this packet starts at 1201.
    const remote::DataPacket second = client_->fetch(provider, QString(), 1200);
    QCOMPARE(second.rows.first().first().toInt(), 1201);
    QVERIFY(second.more);
    // Two packets of 1200 leave 2500 - 2400 = 100 rows. The packet that reaches the end clears
    // more, so the client needs no further empty fetch to learn that it is done.
    const remote::DataPacket rest = client_->fetch(provider, QString(), 1200);
    QCOMPARE(rest.rows.size(), 100);
    QCOMPARE(rest.rows.last().first().toInt(), 2500);
    QVERIFY(!rest.more);
    // Starting again on request.
    client_->fetch(provider, sql, 10);
    // The ten rows just read have moved the cursor, so a first value of 1 shows that the last
    // argument starts the statement again.
    const remote::DataPacket again = client_->fetch(provider, sql, 10, true);
    QCOMPARE(again.rows.first().first().toInt(), 1);
    // A count of -1 means all rows in one packet, with nothing left to fetch.
    const remote::DataPacket all = client_->fetch(provider, sql, -1, true);
    QCOMPARE(all.rows.size(), 2500);
    QVERIFY(!all.more);
    // The same request made through the raw call. RecsOut has to give the number of rows
    // delivered, 2500, and not echo the requested -1.
    QCOMPARE(client_
                 ->call(remote::AppServerDispid::AS_GetRecords,
                        {provider, -1, 2, sql, QVariant(), QVariant()})
                 .out.value(QStringLiteral("RecsOut"))
                 .toInt(),
             2500);
}

void TestAppServerProviders::executeRunsClientStatement() {
    // The deletion runs through one provider and is checked through another, so what it did must
    // have reached the table they share. One of five rows is gone.
    client_->call(QStringLiteral("AS_Execute"),
                  {QStringLiteral("dspTemp"),
                   QStringLiteral("delete from t_bill where BillNo = 'B1'"), QVariant(),
                   QVariant()});
    QCOMPARE(client_->fetch(QStringLiteral("dspLimitBill")).rows.size(), 4);
}

// The stored column is pasted into an INSERT as it stands, so text values carry their own SQL
// quotes while numbers and X'..' literals do not.
void TestAppServerProviders::valuesServedInTheFormOfTheirType_data() {
    QTest::addColumn<QString>("declared"); // the column's declared type
    QTest::addColumn<QString>("stored");   // an SQL expression for the value the table holds
    QTest::addColumn<QVariant>("served");
    // A null on the wire arrives as a QVariant holding nullptr, whose type differs from that of an
    // invalid QVariant. The test compares types, so the distinction counts.
    const QVariant null = QVariant::fromValue(nullptr);
    const auto text = [](const char* t) { return QVariant(QString::fromUtf8(t)); };
    const QString dateTime = EngineFixture::dateTimeType();
    QTest::newRow("datetime as served")
        << dateTime << "'2024-05-12 14:03:05'" << text("2024-05-12 14:03:05");
    QTest::newRow("datetime with T")
        << dateTime << "'2024-05-12T14:03:05'" << text("2024-05-12 14:03:05");
    QTest::newRow("date alone") << dateTime << "'2024-05-12'" << text("2024-05-12 00:00:00");
    QTest::newRow("without seconds")
        << dateTime << "'2024-05-12 14:03'" << text("2024-05-12 14:03:00");
    QTest::newRow("milliseconds") << dateTime << "'2024-05-12 14:03:05.120'"
                                  << text("2024-05-12 14:03:05.120");
    QTest::newRow("zero milliseconds left out")
        << dateTime << "'2024-05-12 14:03:05.000'" << text("2024-05-12 14:03:05");
    // The fraction is cut, not rounded: .1239 becomes .123, where rounding would give .124.
    QTest::newRow("finer fraction cut to milliseconds")
        << dateTime << "'2024-05-12 14:03:05.1239'" << text("2024-05-12 14:03:05.123");
    QTest::newRow("boolean: text true") << "BOOLEAN"
                                        << "'TRUE'" << QVariant(true);
    QTest::newRow("boolean: text false") << "BOOLEAN"
                                         << "'false'" << QVariant(false);
    // The served type follows the column's declaration and not the stored value: 7 must arrive as
    // the double 7.0.
    QTest::newRow("float: integer kept by a decimal column") << "DECIMAL(10,2)"
                                                             << "7" << QVariant(7.0);
    if (EngineFixture::onPostgres())
        return;
    // Values that PostgreSQL refuses for the column's type, or reads as values of it ('yes',
    // 'yesterday', a zone), where the embedded engine keeps what was stored.
    QTest::newRow("datetime: integer does not fit") << dateTime << "1715522585" << null;
    QTest::newRow("datetime: float does not fit") << "DATE"
                                                  << "2460443.08" << null;
    QTest::newRow("datetime: no such day") << dateTime << "'2023-02-29'" << null;
    QTest::newRow("datetime: with a zone") << dateTime << "'2024-05-12 14:03:05Z'" << null;
    QTest::newRow("datetime: words") << dateTime << "'yesterday'" << null;
    QTest::newRow("boolean 1") << "BOOLEAN"
                               << "1" << QVariant(true);
    QTest::newRow("boolean 0") << "BIT"
                               << "0" << QVariant(false);
    // A number is true when it is not zero. Converting 0.5 to an integer first would give 0 and so
    // false.
    QTest::newRow("boolean: other number") << "BOOLEAN"
                                           << "0.5" << QVariant(true);
    QTest::newRow("boolean: yes does not fit") << "BOOLEAN"
                                               << "'yes'" << null;
    // A value that would lose something in the column's form is served as null, not as the nearest
    // fit: 2.5 becomes neither 2 nor 3.
    QTest::newRow("integer: fraction does not fit") << "INTEGER"
                                                    << "2.5" << null;
    QTest::newRow("integer: text does not fit") << "INTEGER"
                                                << "'many'" << null;
    QTest::newRow("float: text does not fit") << "REAL"
                                              << "'much'" << null;
    // The embedded engine keeps the three bytes as a blob even in a TEXT column. They are valid
    // UTF-8, so they can be served as the one character they encode.
    QTest::newRow("text: bytes of UTF-8") << "TEXT"
                                          << "X'E4BABA'" << text("人");
    QTest::newRow("text: bytes not UTF-8 do not fit") << "TEXT"
                                                      << "X'FF00'" << null;
    // The cast makes the engine call the value text without checking its bytes. The UTF-8 check
    // therefore has to cover stored text as well as blobs; 0xFF occurs in no valid UTF-8.
    QTest::newRow("text: stored text not UTF-8 does not fit") << "TEXT"
                                                              << "CAST(X'61FF' AS TEXT)" << null;
    QTest::newRow("blob: text") << "BLOB"
                                << "'ab'" << QVariant(QByteArray("ab"));
    QTest::newRow("blob: number does not fit") << "BLOB"
                                               << "12" << null;
}

void TestAppServerProviders::valuesServedInTheFormOfTheirType() {
    QFETCH(QString, declared);
    QFETCH(QString, stored);
    QFETCH(QVariant, served);
    AppServerFixture::execute(u"CREATE TABLE t_forms (k INTEGER PRIMARY KEY, v "_qs + declared +
                              u"); INSERT INTO t_forms VALUES (1, "_qs + stored + u")"_qs);
    const remote::DataPacket read =
        client_->fetch(QStringLiteral("dspTemp"), QStringLiteral("select v from t_forms"));
    // value(0) gives an empty list or an invalid QVariant when nothing was read, so a missing row
    // ends in a failed comparison instead of an index out of range.
    const QVariant value = read.rows.value(0).value(0);
    // The types are compared first because QVariant's == converts between numeric types: an
    // integer 7 would equal 7.0, and a 1 would equal true. An expected int is looked for as
    // LongLong.
    QCOMPARE(value.typeId(),
             served.typeId() == QMetaType::Int ? QMetaType::LongLong : served.typeId());
    QCOMPARE(value, served);
}

void TestAppServerProviders::updateLocatesRowByFirstColumnOnly() {
    const remote::DataPacket read = client_->fetch(QStringLiteral("dspLimitBill"));
    // The table has no key, so InKey is missing from the flags. By flags alone, each column with
    // InWhere would help to locate the row.
    QCOMPARE(read.fields[1].flags, InUpdate | InWhere);
    const QVariantList b1 = read.rows[0];
    // Another user changes a column other than the first; a WHERE on every column would miss.
    AppServerFixture::execute(QStringLiteral("update t_bill set Amount = 11 where BillNo = 'B1'"));
    const halvex::ApplyOutcome outcome = client_->applyUpdates(
        QStringLiteral("dspLimitBill"),
        halvex::modifiedRecord(read.fields, b1, {{1, QStringLiteral("changed")}}));
    QCOMPARE(outcome.errorCount, 0);
    // Amount is 11, the other user's value, and not the 10 the client had read: the update wrote
    // the changed column and left the rest alone.
    QCOMPARE(billRow(QStringLiteral("B1")),
             QVariantList({QStringLiteral("B1"), QStringLiteral("changed"), 11}));
    QCOMPARE(billRow(QStringLiteral("B2")).value(1).toString(), QStringLiteral("second"));
}

void TestAppServerProviders::insertOnlyDeltaKeepsFlags() {
    remote::DataPacket read = client_->fetch(QStringLiteral("dspUser"), u"select * from t_seq"_qs);
    // Here the table has a key, and the provider marks the column with InKey by itself.
    QCOMPARE(read.fields[0].flags, InUpdate | InWhere | InKey);
    read.fields[0].flags = 0; // the client leaves the id to the table
    // A record holds its status, the old values and the new values. An insertion has no old ones.
    remote::DeltaRecord insert{remote::UpdateStatus::Inserted, {}, {100, QStringLiteral("new")}};
    QCOMPARE(client_->applyUpdates(QStringLiteral("dspUser"), {read.fields, {insert}}).errorCount,
             0);
    const remote::DataPacket after =
        client_->fetch(QStringLiteral("dspUser"), u"select id from t_seq where name = 'new'"_qs);
    QCOMPARE(after.rows.size(), 1);
    // The record did carry 100. A different id shows that the cleared flags were respected and the
    // column was left out of the insertion.
    QVERIFY(after.rows[0][0].toInt() != 100);
}

void TestAppServerProviders::mixedDeltaMakesFirstColumnTheKey() {
    remote::DataPacket read = client_->fetch(QStringLiteral("dspUser"), u"select * from t_seq"_qs);
    read.fields[0].flags = 0;
    // An invalid QVariant among the new values stands for a column that was not changed, so the id
    // stays 1 while the name becomes "uno".
    remote::DeltaRecord modify{
        remote::UpdateStatus::Modified, read.rows[0], {QVariant(), QStringLiteral("uno")}};
    remote::DeltaRecord insert{remote::UpdateStatus::Inserted, {}, {200, QStringLiteral("new")}};
    QCOMPARE(client_->applyUpdates(QStringLiteral("dspUser"), {read.fields, {modify, insert}})
                 .errorCount,
             0);
    const remote::DataPacket after =
        client_->fetch(QStringLiteral("dspUser"), u"select id, name from t_seq order by id"_qs);
    // The id 200 is written although its flags were cleared. A delta with a modification needs a
    // key to find its row, so the first column gets its flags back for the whole delta, the
    // insertion included; compare insertOnlyDeltaKeepsFlags().
    QCOMPARE(after.rows,
             (QList<QVariantList>{{1, QStringLiteral("uno")}, {200, QStringLiteral("new")}}));
}

void TestAppServerProviders::missingRowReported() {
    const remote::DataPacket read = client_->fetch(QStringLiteral("dspLimitBill"));
    // The row vanishes after the client has read it, so the deletion below matches nothing.
    AppServerFixture::execute(QStringLiteral("delete from t_bill where BillNo = 'B2'"));
    remote::DeltaRecord del{remote::UpdateStatus::Deleted, read.rows[1], {}};
    const halvex::ApplyOutcome outcome =
        client_->applyUpdates(QStringLiteral("dspLimitBill"), {read.fields, {del}}, -1);
    QCOMPARE(outcome.errorCount, 1);
    const QVariantMap error = outcome.errors.value(0).toMap();
    // Records are numbered from 0 by their place in the delta.
    QCOMPARE(error.value(QStringLiteral("record")).toInt(), 0);
    QCOMPARE(error.value(QStringLiteral("message")).toString(),
             QStringLiteral("Record not found or changed by another user"));
    // No row is left under that key, so there is nothing to show as the current one.
    QVERIFY(error.value(QStringLiteral("current")).isNull());
}

void TestAppServerProviders::keyMatchingManyRowsChangesNothing() {
    const remote::DataPacket read = client_->fetch(QStringLiteral("dspLimitBill"));
    const QVariantList dup = read.rows[3];
    QCOMPARE(dup[0].toString(), QStringLiteral("DUP"));
    const halvex::ApplyOutcome outcome = client_->applyUpdates(
        QStringLiteral("dspLimitBill"),
        halvex::modifiedRecord(read.fields, dup, {{1, QStringLiteral("x")}}), -1);
    QCOMPARE(outcome.errorCount, 1);
    QVERIFY(outcome.errors[0].toMap().value(QStringLiteral("message")).toString().contains(u"2"));
    // The row it finds is one of the two as they were, not as the undone change left them.
    const QString currentMemo =
        outcome.errors[0].toMap().value(QStringLiteral("current")).toList().value(1).toString();
    QVERIFY2(currentMemo == u"a"_qs || currentMemo == u"b"_qs, qPrintable(currentMemo));
    const remote::DataPacket after =
        client_->fetch(QStringLiteral("dspTemp"),
                       u"select Memo from t_bill where BillNo = 'DUP' order by Memo"_qs);
    QCOMPARE(after.rows, (QList<QVariantList>{{QStringLiteral("a")}, {QStringLiteral("b")}}));
}

void TestAppServerProviders::engineFailureReportedWithCurrentRow() {
    const remote::DataPacket read = client_->fetch(QStringLiteral("dspLimitBill"));
    // An amount of -5 breaks the CHECK of t_bill, so this failure comes from the engine and not
    // from the search for the row.
    const halvex::ApplyOutcome outcome =
        client_->applyUpdates(QStringLiteral("dspLimitBill"),
                              halvex::modifiedRecord(read.fields, read.rows[0], {{2, -5}}), -1);
    QCOMPARE(outcome.errorCount, 1);
    const QVariantMap error = outcome.errors[0].toMap();
    QCOMPARE(error.value(QStringLiteral("code")).toInt(),
             static_cast<int>(engine::ErrorCode::ConstraintViolated));
    QVERIFY(!error.value(QStringLiteral("message")).toString().isEmpty());
    // The current row is the one in the table, with the amount 10, and not the one the client
    // tried to write.
    QCOMPARE(error.value(QStringLiteral("current")).toList(),
             QVariantList({QStringLiteral("B1"), QStringLiteral("first"), 10}));
}

void TestAppServerProviders::failedInsertionReportsTheRowWithItsKey() {
    const remote::DataPacket read =
        client_->fetch(QStringLiteral("dspUser"), u"select * from t_seq"_qs);
    // The packet's flags are left as they came, unlike in insertOnlyDeltaKeepsFlags(), so the id 1
    // is sent and meets the existing row.
    remote::DeltaRecord taken{remote::UpdateStatus::Inserted, {}, {1, QStringLiteral("again")}};
    const halvex::ApplyOutcome outcome =
        client_->applyUpdates(QStringLiteral("dspUser"), {read.fields, {taken}}, -1);
    QCOMPARE(outcome.errorCount, 1);
    const QVariantMap error = outcome.errors[0].toMap();
    QCOMPARE(error.value(QStringLiteral("code")).toInt(),
             static_cast<int>(engine::ErrorCode::ConstraintViolated));
    // An insertion has no old values to look a row up by, so the row is found with the key of the
    // new ones. It shows "one", the row in the way, and not "again".
    QCOMPARE(error.value(QStringLiteral("current")).toList(),
             QVariantList({1, QStringLiteral("one")}));
}

// Up to maxErrors failures the records that succeeded are kept; one more and the whole delta is
// undone. With a limit of 1 and two failures the count is 2 and nothing is written, while a limit
// of 2 keeps the good record. A limit of -1 never undoes it.
void TestAppServerProviders::maxErrors_data() {
    QTest::addColumn<int>("maxErrors");
    QTest::addColumn<int>("failing"); // how many of the three records fail, from the second on
    QTest::addColumn<int>("errorCount");
    QTest::addColumn<bool>("written");
    QTest::newRow("0 stops at the first failure") << 0 << 1 << 1 << false;
    QTest::newRow("0 without failure") << 0 << 0 << 0 << true;
    QTest::newRow("-1 allows any number") << -1 << 2 << 2 << true;
    QTest::newRow("N allows N") << 2 << 2 << 2 << true;
    QTest::newRow("more than N roll back") << 1 << 2 << 2 << false;
}

void TestAppServerProviders::maxErrors() {
    QFETCH(int, maxErrors);
    QFETCH(int, failing);
    QFETCH(int, errorCount);
    QFETCH(bool, written);
    const remote::DataPacket read = client_->fetch(QStringLiteral("dspLimitBill"));
    remote::Delta delta{read.fields, {}};
    for (int i = 0; i < 3; ++i) {
        QVariantList old = read.rows[i];
        // The first record is left intact in every case. With failing = 2, records 1 and 2 get a
        // key that no row has; with 0 none does.
        if (i >= 1 && i <= failing)
            old[0] = QStringLiteral("missing");
        delta.records << remote::DeltaRecord{
            remote::UpdateStatus::Modified,
            old,
            {QVariant(), QStringLiteral("m%1").arg(i), QVariant()}};
    }
    const halvex::ApplyOutcome outcome =
        client_->applyUpdates(QStringLiteral("dspLimitBill"), delta, maxErrors);
    QCOMPARE(outcome.errorCount, errorCount);
    QCOMPARE(outcome.errors.size(), errorCount);
    // The first failing record is the second of the delta, so its zero-based number is 1.
    if (errorCount > 0)
        QCOMPARE(outcome.errors[0].toMap().value(QStringLiteral("record")).toInt(), 1);
    // Record 0 succeeds by itself, so B1 tells whether the delta as a whole was kept ("m0") or
    // undone ("first").
    QCOMPARE(billRow(QStringLiteral("B1")).value(1).toString(),
             written ? QStringLiteral("m0") : QStringLiteral("first"));
}

void TestAppServerProviders::identifiersAndValuesAreNeverSql() {
    // The table is named odd "table and its first column k"ey; in SQL the inner quotes are
    // doubled. The key value holds a quote, a statement and a comment sign, and it comes back in
    // the WHERE of the update below.
    AppServerFixture::execute(QStringLiteral(
        "CREATE TABLE \"odd \"\"table\" (\"k\"\"ey\" TEXT, v TEXT);"
        "INSERT INTO \"odd \"\"table\" VALUES ('a''; drop table t_bill; --', 'x');"));
    const remote::DataPacket read =
        client_->fetch(QStringLiteral("dspTemp2"), u"select * from \"odd \"\"table\""_qs);
    // The name arrives bare, without SQL quoting, so it has to be quoted again when an update
    // statement is built from it.
    QCOMPARE(read.fields[0].originTable, QStringLiteral("odd \"table"));
    const halvex::ApplyOutcome outcome = client_->applyUpdates(
        QStringLiteral("dspTemp2"),
        halvex::modifiedRecord(read.fields, read.rows[0], {{1, QStringLiteral("y'); --")}}));
    QCOMPARE(outcome.errorCount, 0);
    QCOMPARE(client_->fetch(QStringLiteral("dspTemp2"), u"select v from \"odd \"\"table\""_qs)
                 .rows[0][0]
                 .toString(),
             QStringLiteral("y'); --"));
    // All five bills are still there: the text in the key was compared as a value and not run as a
    // statement.
    QCOMPARE(client_->fetch(QStringLiteral("dspLimitBill")).rows.size(), 5);
}

void TestAppServerProviders::appliedValuesKeptInTheFormOfTheirType() {
    AppServerFixture::execute(u"CREATE TABLE t_kept (k INTEGER PRIMARY KEY, made "_qs +
                              EngineFixture::dateTimeType() +
                              u", done BOOLEAN);"
                              "INSERT INTO t_kept VALUES (1, NULL, NULL), (2, NULL, NULL);"_qs);
    const QString sql = QStringLiteral("select * from t_kept order by k");
    const remote::DataPacket read = client_->fetch(QStringLiteral("dspTemp"), sql);
    remote::Delta delta{read.fields, {}};
    delta.records << remote::DeltaRecord{remote::UpdateStatus::Modified,
                                         read.rows[0],
                                         {QVariant(), u"2024-05-12T14:03:05.5"_qs, true}};
    delta.records << remote::DeltaRecord{
        remote::UpdateStatus::Modified, read.rows[1], {QVariant(), u"soon"_qs, QVariant()}};
    delta.records << remote::DeltaRecord{
        remote::UpdateStatus::Inserted, {}, {3, u"2024-05-13"_qs, u"false"_qs}};
    const halvex::ApplyOutcome outcome =
        client_->applyUpdates(QStringLiteral("dspTemp"), delta, -1);
    QCOMPARE(outcome.errorCount, 1);
    const QVariantMap error = outcome.errors[0].toMap();
    QCOMPARE(error.value(QStringLiteral("record")).toInt(), 1);
    QCOMPARE(error.value(QStringLiteral("code")).toInt(), -1);
    QCOMPARE(error.value(QStringLiteral("message")).toString(),
             QStringLiteral("Field 'made' of type datetime cannot hold the value 'soon'"));
    const QVariant null = QVariant::fromValue(nullptr);
    QCOMPARE(client_->fetch(QStringLiteral("dspTemp"), sql).rows,
             (QList<QVariantList>{{1, u"2024-05-12 14:03:05.500"_qs, true},
                                  {2, null, null},
                                  {3, u"2024-05-13 00:00:00"_qs, false}}));
    if (EngineFixture::onPostgres())
        return; // PostgreSQL's columns hold values of their type alone
    // What the table keeps, as the embedded engine holds it (read in its own dialect, past the
    // server): the forms its readers expect.
    engine::Connection own(AppServerFixture::databaseConnStr());
    engine::Query kept(own);
    kept.setSql(QStringLiteral("select made || '', typeof(done), done + 0 from t_kept order by k"));
    QList<QVariantList> keptRows;
    for (kept.open(); !kept.eof(); kept.next())
        keptRows << QVariantList{kept.value(0), kept.value(1), kept.value(2)};
    QCOMPARE(keptRows, (QList<QVariantList>{{u"2024-05-12 14:03:05.500"_qs, u"integer"_qs, 1},
                                            {QVariant(), u"null"_qs, QVariant()},
                                            {u"2024-05-13 00:00:00"_qs, u"integer"_qs, 0}}));
}

void TestAppServerProviders::failureShowsCurrentRowInTheFormOfItsTypes() {
    AppServerFixture::execute(u"CREATE TABLE t_odd (k INTEGER PRIMARY KEY, made "_qs +
                              EngineFixture::dateTimeType() +
                              u", done BOOLEAN, n INTEGER CHECK (n >= 0)); INSERT INTO t_odd "
                              "VALUES (1, '2024-05-12T14:03:05', 'yes', 1);"_qs);
    const remote::DataPacket read =
        client_->fetch(QStringLiteral("dspTemp"), QStringLiteral("select * from t_odd"));
    // 'yes' does not fit the embedded engine's BOOLEAN; PostgreSQL reads it as true.
    const QVariant done =
        EngineFixture::onPostgres() ? QVariant(true) : QVariant::fromValue(nullptr);
    QCOMPARE(read.rows[0], QVariantList({1, u"2024-05-12 14:03:05"_qs, done, 1}));
    // n = -1 breaks the CHECK, so the engine refuses the update after the row has been found by
    // its first column.
    const halvex::ApplyOutcome outcome = client_->applyUpdates(
        QStringLiteral("dspTemp"), halvex::modifiedRecord(read.fields, read.rows[0], {{3, -1}}));
    QCOMPARE(outcome.errorCount, 1);
    // The row in an error takes the same forms as a fetched one: the T has become a space, and
    // "yes" appears as it did in the packet read before. A client can thus compare the two
    // directly.
    QCOMPARE(outcome.errors[0].toMap().value(QStringLiteral("current")).toList(),
             QVariantList({1, u"2024-05-12 14:03:05"_qs, done, 1}));
}

namespace {

// The memo of a bill as another session finds it.
QString committedMemo(const QString& billNo) {
    engine::Connection other(AppServerFixture::databaseConnStr());
    engine::Query query(other);
    query.setSql(QStringLiteral("select Memo from t_bill where BillNo = ?1"));
    query.setParameters({billNo});
    query.open();
    return query.value(0).toString();
}

} // namespace

// An apply inside a transaction that the client opened with DOSQL becomes part of it: nobody
// else sees it before the client commits, and the client's rollback takes it back.
void TestAppServerProviders::applyInsideTheClientsTransactionIsDecidedByIt_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("memo");
    QTest::newRow("commit") << "COMMIT"
                            << "changed";
    QTest::newRow("rollback") << "ROLLBACK"
                              << "first";
}

void TestAppServerProviders::applyInsideTheClientsTransactionIsDecidedByIt() {
    QFETCH(QString, end);
    QFETCH(QString, memo);
    connectInEnginesDialect();
    const remote::DataPacket read = client_->fetch(QStringLiteral("dspLimitBill"));
    QCOMPARE(client_->callText(QStringLiteral("DOSQL"), {u"BEGIN"_qs}), QString());
    const halvex::ApplyOutcome outcome = client_->applyUpdates(
        QStringLiteral("dspLimitBill"),
        halvex::modifiedRecord(read.fields, read.rows[0], {{1, QStringLiteral("changed")}}));
    QCOMPARE(outcome.errorCount, 0);
    QCOMPARE(billRow(QStringLiteral("B1")).value(1).toString(), QStringLiteral("changed"));
    QCOMPARE(committedMemo(QStringLiteral("B1")), QStringLiteral("first"));
    QCOMPARE(client_->callText(QStringLiteral("DOSQL"), {end}), QString());
    QCOMPARE(committedMemo(QStringLiteral("B1")), memo);
}

// A failed apply inside the client's transaction takes back its own changes only.
void TestAppServerProviders::failedApplyInsideTheClientsTransactionKeepsItsEarlierChanges() {
    connectInEnginesDialect();
    const remote::DataPacket read = client_->fetch(QStringLiteral("dspLimitBill"));
    QCOMPARE(client_->callText(QStringLiteral("DOSQL"), {u"BEGIN"_qs}), QString());
    QCOMPARE(client_->callText(QStringLiteral("DOSQL"),
                               {u"update t_bill set Memo = 'mine' where BillNo = 'B2'"_qs}),
             QString());
    remote::Delta delta =
        halvex::modifiedRecord(read.fields, read.rows[0], {{1, QStringLiteral("changed")}});
    delta.records += halvex::modifiedRecord(read.fields, read.rows[1], {{2, -5}}).records;
    QCOMPARE(client_->applyUpdates(QStringLiteral("dspLimitBill"), delta).errorCount, 1);
    QCOMPARE(client_->callText(QStringLiteral("DOSQL"), {u"COMMIT"_qs}), QString());
    QCOMPARE(committedMemo(QStringLiteral("B1")), QStringLiteral("first"));
    QCOMPARE(committedMemo(QStringLiteral("B2")), QStringLiteral("mine"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAppServerProviders)
#include "tst_appserver_providers.moc"
