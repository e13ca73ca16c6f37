// The seed backup restored as an installation restores it, read by a client through the real
// server: the same tables, columns, field types and rows on the embedded engine and (as
// tst_seed_engines_postgresql) on PostgreSQL, where it arrives through the translator as well.
#include "appserver_fixture.h"
#include "engine_fixture.h"

#include <QTest>

namespace {

// A field as the test compares it: its name in lower case (PostgreSQL folds the names), its type
// and its size.
QString fieldText(const remote::PacketField& field) {
    return field.name.toLower() + u' ' + remote::fieldTypeName(field.type) + u'(' +
           QString::number(field.size) + u')';
}

QString valueText(const QVariant& value) {
    if (value.isNull())
        return u"NULL"_qs;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? u"1"_qs : u"0"_qs;
    return value.toString();
}

QStringList fieldsOf(const remote::DataPacket& packet) {
    QStringList fields;
    for (const remote::PacketField& field : packet.fields)
        fields << fieldText(field);
    return fields;
}

QStringList rowsOf(const remote::DataPacket& packet) {
    QStringList rows;
    for (const QVariantList& row : packet.rows) {
        QStringList values;
        for (const QVariant& value : row)
            values << valueText(value);
        rows << values.join(u'|');
    }
    return rows;
}

} // namespace

class TestSeedEngines : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AppServerFixture> fx_;
    std::unique_ptr<halvex::HalvexClient> client_;

    remote::DataPacket fetched(const QString& sql) { return client_->fetch(u"dspTemp"_qs, sql); }

private slots:
    void initTestCase() {
        fx_ = std::make_unique<AppServerFixture>();
        QVERIFY(fx_->isValid());
        QString disk = QStringLiteral(SEED_BACKUP);
        disk.replace(u'\'', u"''"_qs);
        EngineFixture::execute(u"master"_qs,
                               u"RESTORE DATABASE Orsel_Person FROM DISK = '"_qs + disk + u"'"_qs);
        client_ = fx_->connect();
        QVERIFY(client_);
    }

    void cleanupTestCase() {
        client_.reset();
        fx_.reset();
    }

    void sameTables() {
        QStringList tables = rowsOf(fetched(
            u"select lower(name) from sysobjects where xtype = 'U' order by lower(name)"_qs));
        QCOMPARE(tables, (QStringList{u"t_bill"_qs, u"t_dept"_qs, u"t_limit"_qs, u"t_log"_qs,
                                      u"t_param"_qs, u"t_person"_qs, u"t_user"_qs, u"t_work"_qs}));
    }

    void sameColumnsAndRows_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("rows");
        const QString integer = u" integer(4)"_qs;
        const auto text = [](int size) { return u" text(%1)"_qs.arg(size); };
        const QString boolean = u" boolean(1)"_qs;
        // The embedded engine numbers an identity in its 64-bit row number, which its field
        // shows (docs/sql-dialect.md lists it among the differences that remain).
        const QString identity =
            EngineFixture::onPostgres() ? u" integer(4)"_qs : u" integer(8)"_qs;
        const QString datetime = u" datetime(8)"_qs;
        QTest::newRow("t_param") << u"t_param"_qs
                                 << QStringList{u"paramname"_qs + text(50),
                                                u"paramvalue"_qs + integer, u"memo"_qs + text(100)}
                                 << QStringList{u"Bill|0|人事变动单号"_qs, u"DeptID|6|部门编号"_qs,
                                                u"PersonID|0|人员编号"_qs};
        QTest::newRow("t_dept") << u"t_dept"_qs
                                << QStringList{u"deptid"_qs + integer,    u"deptcode"_qs + text(20),
                                               u"deptname"_qs + text(50), u"parentid"_qs + integer,
                                               u"phone"_qs + text(30),    u"memo"_qs + text(200)}
                                << QStringList{u"1|01|总经理办公室|NULL|NULL|NULL"_qs,
                                               u"2|02|人力资源部|NULL|NULL|NULL"_qs,
                                               u"3|03|财务部|NULL|NULL|NULL"_qs,
                                               u"4|04|生产部|NULL|NULL|NULL"_qs,
                                               u"5|05|销售部|NULL|NULL|NULL"_qs,
                                               u"6|0401|生产一车间|4|NULL|NULL"_qs};
        QTest::newRow("t_person")
            << u"t_person"_qs
            << QStringList{u"personid"_qs + integer,   u"personcode"_qs + text(20),
                           u"name"_qs + text(50),      u"sex"_qs + text(2),
                           u"birthday"_qs + datetime,  u"idcard"_qs + text(18),
                           u"deptid"_qs + integer,     u"post"_qs + text(50),
                           u"entrydate"_qs + datetime, u"leavedate"_qs + datetime,
                           u"state"_qs + text(10),     u"phone"_qs + text(30),
                           u"address"_qs + text(200),  u"memo"_qs + text(200)}
            << QStringList{};
        QTest::newRow("t_user")
            << u"t_user"_qs << QStringList{u"usercode"_qs + text(20),  u"username"_qs + text(50),
                                           u"password"_qs + text(128), u"personid"_qs + integer,
                                           u"deptid"_qs + integer,     u"isadmin"_qs + boolean,
                                           u"disabled"_qs + boolean,   u"lastlogin"_qs + datetime,
                                           u"memo"_qs + text(200)}
            << QStringList{u"admin|系统管理员||NULL|2|1|0|NULL|NULL"_qs};
        QTest::newRow("t_bill")
            << u"t_bill"_qs << QStringList{u"billid"_qs + integer,     u"billcode"_qs + text(30),
                                           u"billname"_qs + text(100), u"billgroup"_qs + text(50),
                                           u"sortno"_qs + integer,     u"memo"_qs + text(200)}
            << QStringList{
                   u"1|Person|人员档案|人事管理|10|NULL"_qs, u"2|Work|人事变动|人事管理|20|NULL"_qs,
                   u"3|Dept|部门设置|人事管理|30|NULL"_qs,   u"4|User|用户管理|系统管理|40|NULL"_qs,
                   u"5|Limit|权限设置|系统管理|50|NULL"_qs,  u"6|Log|操作日志|系统管理|60|NULL"_qs};
        QStringList limits;
        for (int bill = 1; bill <= 6; ++bill)
            limits << u"%1|admin|%1|1|1|1|1|1"_qs.arg(bill);
        QTest::newRow("t_limit")
            << u"t_limit"_qs << QStringList{u"limitid"_qs + identity,  u"usercode"_qs + text(20),
                                            u"billid"_qs + integer,    u"canview"_qs + boolean,
                                            u"canadd"_qs + boolean,    u"canedit"_qs + boolean,
                                            u"candelete"_qs + boolean, u"canprint"_qs + boolean}
            << limits;
        QTest::newRow("t_work")
            << u"t_work"_qs << QStringList{u"workid"_qs + identity,   u"billno"_qs + integer,
                                           u"personid"_qs + integer,  u"worktype"_qs + text(20),
                                           u"workdate"_qs + datetime, u"fromdeptid"_qs + integer,
                                           u"todeptid"_qs + integer,  u"frompost"_qs + text(50),
                                           u"topost"_qs + text(50),   u"reason"_qs + text(200),
                                           u"maker"_qs + text(20),    u"maketime"_qs + datetime,
                                           u"memo"_qs + text(200)}
            << QStringList{};
        QTest::newRow("t_log") << u"t_log"_qs
                               << QStringList{u"logid"_qs + identity,    u"logtime"_qs + datetime,
                                              u"usercode"_qs + text(20), u"computer"_qs + text(50),
                                              u"ip"_qs + text(40),       u"action"_qs + text(50),
                                              u"detail"_qs + text(500)}
                               << QStringList{};
    }

    void sameColumnsAndRows() {
        QFETCH(QString, table);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, rows);
        const remote::DataPacket packet = fetched(u"select * from "_qs + table + u" order by 1"_qs);
        QCOMPARE(fieldsOf(packet), fields);
        QCOMPARE(rowsOf(packet), rows);
    }

    // The seed's text columns compare without regard to case on both engines (on PostgreSQL under
    // the database's nondeterministic collation, which takes no regular expression or substring
    // search of its own): SQL Server's pattern and search functions still work on them.
    void textFunctionsOnSeedColumns_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("like") << u"select DeptName from t_dept where DeptName like N'%部' "
                                 u"order by DeptID"_qs
                              << QStringList{u"人力资源部"_qs, u"财务部"_qs, u"生产部"_qs,
                                             u"销售部"_qs};
        QTest::newRow("like ignoring case")
            << u"select UserCode from t_user where UserCode like 'AD%'"_qs
            << QStringList{u"admin"_qs};
        QTest::newRow("like with a class")
            << u"select DeptCode from t_dept where DeptCode like '04[0-9]%'"_qs
            << QStringList{u"0401"_qs};
        QTest::newRow("charindex")
            << u"select charindex('MIN', UserCode) from t_user"_qs << QStringList{u"3"_qs};
        QTest::newRow("patindex") << u"select patindex('%m[a-i]n', UserCode) from t_user"_qs
                                  << QStringList{u"3"_qs};
        QTest::newRow("replace") << u"select replace(UserCode, 'DM', 'xx') from t_user"_qs
                                 << QStringList{u"axxin"_qs};
        QTest::newRow("cast") << u"select cast(DeptCode as int) + 1 from t_dept where DeptID = 6"_qs
                              << QStringList{u"402"_qs};
        QTest::newRow("datalength")
            << u"select datalength(DeptName) from t_dept where DeptID = 3"_qs
            << QStringList{u"6"_qs};
    }

    void textFunctionsOnSeedColumns() {
        QFETCH(QString, sql);
        QFETCH(QStringList, rows);
        QCOMPARE(rowsOf(fetched(sql)), rows);
    }

    // Text computed from a seed column is stored into another within its length.
    void concatenationStored() {
        QCOMPARE(client_->callText(u"DOSQL"_qs, {u"update t_dept set Memo = DeptName + N'备注' "
                                                 u"where DeptID = 3"_qs}),
                 QString());
        QCOMPARE(rowsOf(fetched(u"select Memo from t_dept where DeptID = 3"_qs)),
                 QStringList{u"财务部备注"_qs});
    }

    // The server's own statement on t_param, which names its columns without quotes, draws the
    // seed's counters; their names compare without regard to case.
    void countersDrawn() {
        QCOMPARE(client_->callText(u"GenSER"_qs, {u"PersonID"_qs}), u"1"_qs);
        QCOMPARE(client_->callText(u"GenSER"_qs, {u"deptid"_qs}), u"7"_qs);
        QCOMPARE(rowsOf(fetched(u"select ParamValue from t_param order by ParamName"_qs)),
                 (QStringList{u"0"_qs, u"7"_qs, u"1"_qs}));
    }

    // The identities of the seed number the rows that clients add without a key, on both
    // engines alike.
    void identityNumbersNewRows() {
        QCOMPARE(client_->callText(u"DOSQL"_qs, {u"insert into t_log (LogTime, Action) values "
                                                 u"('2024-05-12 08:00:00', N'登录')"_qs}),
                 QString());
        QCOMPARE(rowsOf(fetched(u"select LogID, LogTime, Action from t_log"_qs)),
                 QStringList{u"1|2024-05-12 08:00:00|登录"_qs});
        QCOMPARE(rowsOf(fetched(u"select max(LimitID) from t_limit"_qs)), QStringList{u"6"_qs});
    }
};

QTEST_GUILESS_MAIN(TestSeedEngines)
#include "tst_seed_engines.moc"
