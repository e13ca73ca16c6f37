-- The smallest HR database that the server serves: the counters that GenSER draws from and the
-- bill table that the preset provider statements read. The full schema arrives with the
-- database initialisation from the shipped seed backup.
CREATE TABLE t_param (
    ParamName  VARCHAR(50) NOT NULL PRIMARY KEY,
    ParamValue INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE t_bill (
    BillID     INTEGER NOT NULL PRIMARY KEY,
    BillCode   VARCHAR(30),
    BillName   VARCHAR(100),
    BillDate   DATETIME
);

INSERT INTO t_param (ParamName, ParamValue) VALUES ('PersonID', 0);
