-- A host database as the host program lays it out, for SQLite files: the tables and columns the
-- library names and nothing more. Only 商品库 has an ID (the goods picker hands those out); no
-- other table has a key, an index or a column the library does not name, so a statement that
-- relies on one fails here.

-- Inventory database

-- Only opened whole; SQLite wants a column.
CREATE TABLE 系统设置 (
    名称 TEXT
);

CREATE TABLE 常用对象 (
    名称 TEXT,
    对象类型 TEXT
);

CREATE TABLE 商品库 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    商品ID INTEGER,
    名称 TEXT,
    仓库 TEXT,
    规格 TEXT,
    批号 TEXT,
    尺码 TEXT,
    颜色 TEXT,
    生产日期 DATE,
    有效日期 DATE,
    单位 TEXT,
    比率 REAL,
    库存数量 REAL
);

CREATE TABLE 商品基本信息 (
    编码 TEXT,
    名称 TEXT,
    简码 TEXT,
    类型 TEXT,
    规格 TEXT,
    单位 TEXT,
    采购价 REAL,
    销售价 REAL,
    库存上限 REAL,
    库存下限 REAL,
    生产单位 TEXT,
    保质期 TEXT,
    状态 TEXT,
    条形码 TEXT,
    商品ID INTEGER,
    成本 REAL,
    批发价 REAL,
    特价 REAL,
    参与折扣 BOOLEAN,
    参与积分 BOOLEAN,
    生产日期 TEXT,
    类别 INTEGER,
    颜色组 TEXT,
    尺码组 TEXT,
    批量颜色尺码 BOOLEAN,
    普客售价 TEXT,
    会员售价 TEXT,
    启用价格策略 BOOLEAN,
    普客折扣 REAL,
    会员折扣 REAL
);

CREATE TABLE 商品单位 (
    商品名称 TEXT,
    单位名称 TEXT,
    比率 REAL,
    采购价 REAL,
    销售价 REAL,
    条码 TEXT,
    批发价 REAL,
    特价 REAL,
    会员价 REAL
);

-- The dates are written as text into date columns: the empty text stores null.
CREATE TABLE 商品调整记录 (
    操作类型 TEXT,
    源仓库 TEXT,
    目标仓库 TEXT,
    名称 TEXT,
    批号 TEXT,
    生产日期 DATE,
    有效日期 DATE,
    规格 TEXT,
    尺码 TEXT,
    颜色 TEXT,
    单位 TEXT,
    操作员 TEXT,
    时间 DATETIME,
    原数量 REAL,
    调整量 REAL
);

-- Settings database

CREATE TABLE 别名 (
    字段 TEXT,
    别名 TEXT
);

-- Print-data database

CREATE TABLE 临时数据表 (
    表类 TEXT,
    单号 TEXT,
    序号 INTEGER,
    名称 TEXT,
    规格 TEXT,
    批号 TEXT,
    生产日期 TEXT,
    有效日期 TEXT,
    尺码 TEXT,
    颜色 TEXT,
    数量 TEXT,
    单位 TEXT,
    原价 TEXT,
    仓库 TEXT
);

-- Print-setup database

CREATE TABLE 默认打印机 (
    报表名称 TEXT,
    默认打印机 TEXT
);

CREATE TABLE 报表设置 (
    报表类名 TEXT,
    默认模板 TEXT
);

CREATE TABLE 数据表 (
    DB_name TEXT,
    t1 TEXT,
    t2 TEXT,
    t3 TEXT,
    t4 TEXT,
    t5 TEXT,
    t6 TEXT,
    t7 TEXT,
    t8 TEXT,
    t9 TEXT,
    t10 TEXT,
    t11 TEXT,
    t12 TEXT
);
