-- Tables of the inventory, settings, print-data and print-setup databases, for SQLite files.
-- Every table is keyed by an integer ID: the database layer writes edits by primary key.

-- Inventory database

CREATE TABLE 系统设置 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    名称 TEXT,
    值 TEXT
);

CREATE TABLE 常用对象 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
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
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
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
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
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

-- The two dates are written as text: as date columns they store null for the empty text.
CREATE TABLE 商品调整记录 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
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

CREATE INDEX 商品库_名称_仓库 ON 商品库 (名称, 仓库, 批号);
CREATE INDEX 商品库_仓库 ON 商品库 (仓库);
CREATE INDEX 商品库_批号 ON 商品库 (批号);
CREATE INDEX 商品基本信息_名称 ON 商品基本信息 (名称);
CREATE INDEX 商品基本信息_编码 ON 商品基本信息 (编码);
CREATE INDEX 商品单位_商品名称_单位名称 ON 商品单位 (商品名称, 单位名称);
CREATE INDEX 常用对象_名称_对象类型 ON 常用对象 (名称, 对象类型);
CREATE INDEX 商品调整记录_时间 ON 商品调整记录 (时间);

-- Settings database

CREATE TABLE 别名 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    字段 TEXT,
    别名 TEXT
);

-- Print-data database: report rows. The slip writes dates, quantity and stock (原价) as text,
-- and they are kept as written.

CREATE TABLE 临时数据表 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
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
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    报表名称 TEXT,
    默认打印机 TEXT
);

CREATE TABLE 报表设置 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    报表类名 TEXT,
    默认模板 TEXT
);

CREATE TABLE 数据表 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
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
