-- A host database as the host program lays it out, for PostgreSQL: the tables and columns the
-- library names and nothing more. Only 商品库 has an ID (the goods picker hands those out); no
-- other table has a key, an index or a column the library does not name, so a statement that
-- relies on one fails here. Names stay unquoted, as in the project's schema.

-- Inventory database

-- Only opened whole: no column at all.
CREATE TABLE 系统设置 ();

CREATE TABLE 常用对象 (
    名称 VARCHAR,
    对象类型 VARCHAR
);

CREATE TABLE 商品库 (
    ID SERIAL PRIMARY KEY,
    商品ID INTEGER,
    名称 VARCHAR,
    仓库 VARCHAR,
    规格 VARCHAR,
    批号 VARCHAR,
    尺码 VARCHAR,
    颜色 VARCHAR,
    生产日期 DATE,
    有效日期 DATE,
    单位 VARCHAR,
    比率 DOUBLE PRECISION,
    库存数量 DOUBLE PRECISION
);

CREATE TABLE 商品基本信息 (
    编码 VARCHAR,
    名称 VARCHAR,
    简码 VARCHAR,
    类型 VARCHAR,
    规格 VARCHAR,
    单位 VARCHAR,
    采购价 DOUBLE PRECISION,
    销售价 DOUBLE PRECISION,
    库存上限 DOUBLE PRECISION,
    库存下限 DOUBLE PRECISION,
    生产单位 VARCHAR,
    保质期 VARCHAR,
    状态 VARCHAR,
    条形码 VARCHAR,
    商品ID INTEGER,
    成本 DOUBLE PRECISION,
    批发价 DOUBLE PRECISION,
    特价 DOUBLE PRECISION,
    参与折扣 BOOLEAN,
    参与积分 BOOLEAN,
    生产日期 VARCHAR,
    类别 INTEGER,
    颜色组 VARCHAR,
    尺码组 VARCHAR,
    批量颜色尺码 BOOLEAN,
    普客售价 VARCHAR,
    会员售价 VARCHAR,
    启用价格策略 BOOLEAN,
    普客折扣 DOUBLE PRECISION,
    会员折扣 DOUBLE PRECISION
);

CREATE TABLE 商品单位 (
    商品名称 VARCHAR,
    单位名称 VARCHAR,
    比率 DOUBLE PRECISION,
    采购价 DOUBLE PRECISION,
    销售价 DOUBLE PRECISION,
    条码 VARCHAR,
    批发价 DOUBLE PRECISION,
    特价 DOUBLE PRECISION,
    会员价 DOUBLE PRECISION
);

-- The dates are written as text into date columns: the empty text stores null.
CREATE TABLE 商品调整记录 (
    操作类型 VARCHAR,
    源仓库 VARCHAR,
    目标仓库 VARCHAR,
    名称 VARCHAR,
    批号 VARCHAR,
    生产日期 DATE,
    有效日期 DATE,
    规格 VARCHAR,
    尺码 VARCHAR,
    颜色 VARCHAR,
    单位 VARCHAR,
    操作员 VARCHAR,
    时间 TIMESTAMP,
    原数量 DOUBLE PRECISION,
    调整量 DOUBLE PRECISION
);

-- Settings database

CREATE TABLE 别名 (
    字段 VARCHAR,
    别名 VARCHAR
);

-- Print-data database

CREATE TABLE 临时数据表 (
    表类 VARCHAR,
    单号 VARCHAR,
    序号 INTEGER,
    名称 VARCHAR,
    规格 VARCHAR,
    批号 VARCHAR,
    生产日期 VARCHAR,
    有效日期 VARCHAR,
    尺码 VARCHAR,
    颜色 VARCHAR,
    数量 VARCHAR,
    单位 VARCHAR,
    原价 VARCHAR,
    仓库 VARCHAR
);

-- Print-setup database

CREATE TABLE 默认打印机 (
    报表名称 VARCHAR,
    默认打印机 VARCHAR
);

CREATE TABLE 报表设置 (
    报表类名 VARCHAR,
    默认模板 VARCHAR
);

CREATE TABLE 数据表 (
    DB_name VARCHAR,
    t1 VARCHAR,
    t2 VARCHAR,
    t3 VARCHAR,
    t4 VARCHAR,
    t5 VARCHAR,
    t6 VARCHAR,
    t7 VARCHAR,
    t8 VARCHAR,
    t9 VARCHAR,
    t10 VARCHAR,
    t11 VARCHAR,
    t12 VARCHAR
);
