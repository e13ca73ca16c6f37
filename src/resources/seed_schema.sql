-- The HR database Orsel_Person as a new installation receives it, in SQL Server's dialect, the one
-- client programs speak. The build translates this script for the embedded engine, runs it in a
-- fresh Orsel_Person and backs the result up into the seed backup Orsel_Person.dbk, which every
-- initialisation restores (on PostgreSQL too, through the same translation).
-- docs/seed_database.md describes each table and column.
--
-- Every table's first column is its key: the server locates a changed row by the first column
-- alone. The keys that client programs number themselves (from a GenSER counter, or fixed as the
-- forms are) are plain int; the rows that are only counted get an identity. Text columns compare
-- as the database's collation does (Chinese_PRC_CI_AS: letter case ignored). Dates and times are
-- datetime (a date alone at midnight).

-- Named counters that client programs draw with GenSER: the value is the last number given out.
CREATE TABLE t_param (
    ParamName  varchar(50) COLLATE Chinese_PRC_CI_AS NOT NULL PRIMARY KEY,
    ParamValue int NOT NULL DEFAULT 0,
    Memo       varchar(100) COLLATE Chinese_PRC_CI_AS
);

-- Departments, in a tree: a department with ParentID belongs to that department.
CREATE TABLE t_dept (
    DeptID   int PRIMARY KEY,
    DeptCode varchar(20) COLLATE Chinese_PRC_CI_AS NOT NULL UNIQUE,
    DeptName varchar(50) COLLATE Chinese_PRC_CI_AS NOT NULL,
    ParentID int REFERENCES t_dept (DeptID),
    Phone    varchar(30) COLLATE Chinese_PRC_CI_AS,
    Memo     varchar(200) COLLATE Chinese_PRC_CI_AS
);

-- People: the personnel file, one row per person employed now or before.
CREATE TABLE t_person (
    PersonID   int PRIMARY KEY,
    PersonCode varchar(20) COLLATE Chinese_PRC_CI_AS NOT NULL UNIQUE,
    Name       varchar(50) COLLATE Chinese_PRC_CI_AS NOT NULL,
    Sex        varchar(2) COLLATE Chinese_PRC_CI_AS CHECK (Sex IN ('男', '女')),
    Birthday   datetime,
    IDCard     varchar(18) COLLATE Chinese_PRC_CI_AS,
    DeptID     int REFERENCES t_dept (DeptID),
    Post       varchar(50) COLLATE Chinese_PRC_CI_AS,
    EntryDate  datetime,
    LeaveDate  datetime,
    State      varchar(10) COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '在职'
               CHECK (State IN ('试用', '在职', '离职', '退休')),
    Phone      varchar(30) COLLATE Chinese_PRC_CI_AS,
    Address    varchar(200) COLLATE Chinese_PRC_CI_AS,
    Memo       varchar(200) COLLATE Chinese_PRC_CI_AS
);
CREATE INDEX ix_person_dept ON t_person (DeptID);

-- The users of the client programs.
CREATE TABLE t_user (
    UserCode  varchar(20) COLLATE Chinese_PRC_CI_AS NOT NULL PRIMARY KEY,
    UserName  varchar(50) COLLATE Chinese_PRC_CI_AS NOT NULL,
    Password  varchar(128) COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '',
    PersonID  int REFERENCES t_person (PersonID),
    DeptID    int REFERENCES t_dept (DeptID),
    IsAdmin   bit NOT NULL DEFAULT 0,
    Disabled  bit NOT NULL DEFAULT 0,
    LastLogin datetime,
    Memo      varchar(200) COLLATE Chinese_PRC_CI_AS
);

-- The forms (bills) of the client programs whose use is granted user by user.
CREATE TABLE t_bill (
    BillID    int PRIMARY KEY,
    BillCode  varchar(30) COLLATE Chinese_PRC_CI_AS NOT NULL UNIQUE,
    BillName  varchar(100) COLLATE Chinese_PRC_CI_AS NOT NULL,
    BillGroup varchar(50) COLLATE Chinese_PRC_CI_AS,
    SortNo    int NOT NULL DEFAULT 0,
    Memo      varchar(200) COLLATE Chinese_PRC_CI_AS
);

-- Rights: what a user may do in a form.
CREATE TABLE t_limit (
    LimitID   int IDENTITY(1, 1) PRIMARY KEY,
    UserCode  varchar(20) COLLATE Chinese_PRC_CI_AS NOT NULL
              REFERENCES t_user (UserCode) ON UPDATE CASCADE ON DELETE CASCADE,
    BillID    int NOT NULL REFERENCES t_bill (BillID) ON DELETE CASCADE,
    CanView   bit NOT NULL DEFAULT 0,
    CanAdd    bit NOT NULL DEFAULT 0,
    CanEdit   bit NOT NULL DEFAULT 0,
    CanDelete bit NOT NULL DEFAULT 0,
    CanPrint  bit NOT NULL DEFAULT 0,
    UNIQUE (UserCode, BillID)
);

-- Work records: the changes in a person's employment, each a numbered document.
CREATE TABLE t_work (
    WorkID     int IDENTITY(1, 1) PRIMARY KEY,
    BillNo     int UNIQUE,
    PersonID   int NOT NULL REFERENCES t_person (PersonID),
    WorkType   varchar(20) COLLATE Chinese_PRC_CI_AS NOT NULL,
    WorkDate   datetime NOT NULL,
    FromDeptID int REFERENCES t_dept (DeptID),
    ToDeptID   int REFERENCES t_dept (DeptID),
    FromPost   varchar(50) COLLATE Chinese_PRC_CI_AS,
    ToPost     varchar(50) COLLATE Chinese_PRC_CI_AS,
    Reason     varchar(200) COLLATE Chinese_PRC_CI_AS,
    Maker      varchar(20) COLLATE Chinese_PRC_CI_AS,
    MakeTime   datetime,
    Memo       varchar(200) COLLATE Chinese_PRC_CI_AS
);
CREATE INDEX ix_work_person ON t_work (PersonID, WorkDate);

-- What users did in the client programs.
CREATE TABLE t_log (
    LogID    int IDENTITY(1, 1) PRIMARY KEY,
    LogTime  datetime NOT NULL,
    UserCode varchar(20) COLLATE Chinese_PRC_CI_AS,
    Computer varchar(50) COLLATE Chinese_PRC_CI_AS,
    IP       varchar(40) COLLATE Chinese_PRC_CI_AS,
    Action   varchar(50) COLLATE Chinese_PRC_CI_AS NOT NULL,
    Detail   varchar(500) COLLATE Chinese_PRC_CI_AS
);
CREATE INDEX ix_log_time ON t_log (LogTime);

-- First data: the departments every company starts with, the forms, and the administrator, who
-- may do everything and sets a password at the first login.
INSERT INTO t_dept (DeptID, DeptCode, DeptName, ParentID) VALUES
    (1, '01', '总经理办公室', NULL),
    (2, '02', '人力资源部', NULL),
    (3, '03', '财务部', NULL),
    (4, '04', '生产部', NULL),
    (5, '05', '销售部', NULL),
    (6, '0401', '生产一车间', 4);

INSERT INTO t_bill (BillID, BillCode, BillName, BillGroup, SortNo) VALUES
    (1, 'Person', '人员档案', '人事管理', 10),
    (2, 'Work', '人事变动', '人事管理', 20),
    (3, 'Dept', '部门设置', '人事管理', 30),
    (4, 'User', '用户管理', '系统管理', 40),
    (5, 'Limit', '权限设置', '系统管理', 50),
    (6, 'Log', '操作日志', '系统管理', 60);

INSERT INTO t_user (UserCode, UserName, DeptID, IsAdmin) VALUES ('admin', '系统管理员', 2, 1);

INSERT INTO t_limit (UserCode, BillID, CanView, CanAdd, CanEdit, CanDelete, CanPrint)
    SELECT 'admin', BillID, 1, 1, 1, 1, 1 FROM t_bill ORDER BY BillID;

INSERT INTO t_param (ParamName, ParamValue, Memo) VALUES
    ('Bill', 0, '人事变动单号'),
    ('PersonID', 0, '人员编号'),
    ('DeptID', 6, '部门编号');
