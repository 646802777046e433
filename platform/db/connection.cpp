// Connections: provider selection, transactions, the statement cache and table descriptions.
#include "platform/db/connection.h"

#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/sys/settings.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

namespace corvane {
namespace {

int g_nextId = 0;

QString errorText(const QSqlError& e)
{
    QString text = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + u' ' + text;
    return text.isEmpty() ? QStringLiteral("数据库操作失败") : text;
}

// Jet statements sent unchanged to a local file: #date# literals become quoted texts and
// "delete *" loses its star.
QString fromJetDialect(const QString& sql)
{
    if (!sql.contains(u'#') && !sql.contains(QLatin1String("delete"), Qt::CaseInsensitive))
        return sql;
    static const QRegularExpression dateLiteral(QStringLiteral("#([^#'\\r\\n]*)#"));
    static const QRegularExpression deleteStar(QStringLiteral("\\b(delete)\\s*\\*"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    out.replace(dateLiteral, QStringLiteral("'\\1'"));
    out.replace(deleteStar, QStringLiteral("\\1 "));
    return out;
}

ColumnKind kindOfDeclaredType(const QString& declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (t.contains(QLatin1String("BOOL")) || t.contains(QLatin1String("BIT")))
        return ColumnKind::Boolean;
    if (t.contains(QLatin1String("DATETIME")) || t.contains(QLatin1String("TIMESTAMP")))
        return ColumnKind::DateTime;
    if (t.contains(QLatin1String("DATE")))
        return ColumnKind::Date;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUM")) ||
        t.contains(QLatin1String("DEC")) || t.contains(QLatin1String("MONEY")))
        return ColumnKind::Number;
    return ColumnKind::Text;
}

ColumnKind kindOfMetaType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return ColumnKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ColumnKind::Number;
    case QMetaType::Bool:
        return ColumnKind::Boolean;
    case QMetaType::QDate:
        return ColumnKind::Date;
    case QMetaType::QDateTime:
        return ColumnKind::DateTime;
    default:
        return ColumnKind::Text;
    }
}

} // namespace

Connection::Connection() : name_(QStringLiteral("corvane-%1").arg(++g_nextId)) {}

Connection::~Connection()
{
    close();
}

void Connection::setConnectionString(const QString& text)
{
    connectionString_ = text;
}

[[noreturn]] void Connection::fail(const QString& what, const QString& detail) const
{
    throw DbError(scrub(detail.isEmpty() ? what : what + u'：' + detail));
}

QString Connection::scrub(const QString& text) const
{
    QString out = text;
    if (!connectionString_.isEmpty())
        out.replace(connectionString_, QStringLiteral("(连接字符串)"));
    for (const QString& secret : secrets_)
        if (!secret.isEmpty())
            out.replace(secret, QStringLiteral("***"));
    return out;
}

void Connection::open()
{
    if (isOpen())
        return;
    const QHash<QString, QString> keys = parseConnectionString(connectionString_);
    secrets_.clear();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        if (it.key().contains(QLatin1String("password")) || it.key() == QLatin1String("pwd"))
            secrets_.append(it.value());

    const QString provider = keys.value(QStringLiteral("provider")).toLower();
    const QString source = keys.value(QStringLiteral("data source"));
    if (provider.isEmpty())
        fail(QStringLiteral("连接字符串缺少 Provider"), {});
    if (source.isEmpty())
        fail(QStringLiteral("连接字符串缺少 Data Source"), {});

    QSqlDatabase db;
    if (provider == QLatin1String("microsoft.jet.oledb.4.0")) {
        dialect_ = Dialect::Sqlite;
        if (!QFileInfo(source).isFile())
            fail(QStringLiteral("找不到数据库文件"), source);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(source);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else if (provider == QLatin1String("sqloledb")) {
        const qsizetype comma = source.lastIndexOf(u',');
        const QString host = (comma < 0 ? source : source.left(comma)).trimmed();
        bool portOk = true;
        const int port = comma < 0 ? 1433 : source.mid(comma + 1).trimmed().toInt(&portOk);
        if (host.isEmpty() || !portOk || port <= 0 || port > 65535)
            fail(QStringLiteral("连接字符串的 Data Source 应写成 地址,端口"), {});
        const QString catalog = keys.value(QStringLiteral("initial catalog"));
        const QString user = keys.value(QStringLiteral("user id"));
        const QString password = keys.value(QStringLiteral("password"));
        const QString server = settingValue(setting::AccountSetServer).trimmed().toLower();
        if (server == QLatin1String("postgresql")) {
            dialect_ = Dialect::PostgreSql;
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
            db.setHostName(host);
            db.setPort(port);
            db.setDatabaseName(catalog);
            db.setUserName(user);
            db.setPassword(password);
            db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        } else if (server == QLatin1String("sqlserver")) {
            dialect_ = Dialect::SqlServer;
            db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
            auto braced = [](QString v) {
                v.replace(u'}', QStringLiteral("}}"));
                return QString(QLatin1Char('{') + v + QLatin1Char('}'));
            };
            db.setDatabaseName(QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4;"
                                              "TDS_Version=7.3;ClientCharset=UTF-8;Timeout=5")
                                   .arg(braced(settingValue(setting::SqlServerOdbcDriver)), host)
                                   .arg(port)
                                   .arg(braced(catalog)));
            db.setUserName(user);
            db.setPassword(password);
            // FreeTDS waits forever on a port that accepts and never answers without these.
            db.setConnectOptions(
                QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5;SQL_ATTR_CONNECTION_TIMEOUT=5"));
        } else {
            fail(QStringLiteral("设置 AccountSetServer 只能是 sqlserver 或 postgresql"), {});
        }
    } else {
        fail(QStringLiteral("不支持的数据库提供程序"), keys.value(QStringLiteral("provider")));
    }

    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(name_);
        fail(QStringLiteral("数据库驱动不可用"), {});
    }
    if (!db.open()) {
        const QString detail = errorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        fail(QStringLiteral("打开数据库失败"), detail);
    }
    db_ = db;
}

void Connection::close()
{
    if (inTransaction_ && isOpen())
        db_.rollback();
    inTransaction_ = false;
    statements_.clear();
    tables_.clear();
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

bool Connection::isOpen() const
{
    return db_.isOpen();
}

QSqlDatabase Connection::database() const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接没有打开"));
    return db_;
}

void Connection::beginTrans()
{
    QSqlDatabase db = database();
    if (inTransaction_)
        throw DbError(QStringLiteral("事务已经开始"));
    // Cached statements must not hold a read cursor across the BEGIN on SQLite.
    for (auto& q : statements_)
        q->finish();
    countStatement();
    if (dialect_ == Dialect::Sqlite) {
        // The driver's own BEGIN is deferred: two writers would both read, and the second
        // would fail at its first write without waiting.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            fail(QStringLiteral("开始事务失败"), errorText(begin.lastError()));
    } else if (!db.transaction()) {
        fail(QStringLiteral("开始事务失败"), errorText(db.lastError()));
    }
    inTransaction_ = true;
}

void Connection::commitTrans()
{
    QSqlDatabase db = database();
    if (!inTransaction_)
        throw DbError(QStringLiteral("没有可提交的事务"));
    for (auto& q : statements_)
        q->finish();
    countStatement();
    if (!db.commit())
        fail(QStringLiteral("提交事务失败"), errorText(db.lastError()));
    inTransaction_ = false;
}

void Connection::rollbackTrans()
{
    QSqlDatabase db = database();
    if (!inTransaction_)
        throw DbError(QStringLiteral("没有可回滚的事务"));
    for (auto& q : statements_)
        q->finish();
    inTransaction_ = false;
    countStatement();
    if (!db.rollback())
        fail(QStringLiteral("回滚事务失败"), errorText(db.lastError()));
}

QSqlQuery& Connection::prepared(const QString& sql, StatementShape shape)
{
    const QString key = shape == AppendOnly ? u'\x01' + sql : sql;
    auto it = statements_.find(key);
    if (it != statements_.end())
        return **it;
    QString statement = dialect_ == Dialect::Sqlite ? fromJetDialect(sql) : sql;
    if (shape == AppendOnly)
        statement = QStringLiteral("SELECT * FROM (%1) corvane_append WHERE 1=0").arg(statement);
    auto query = std::make_shared<QSqlQuery>(database());
    query->setForwardOnly(true);
    if (!query->prepare(statement))
        fail(QStringLiteral("执行语句失败"), errorText(query->lastError()));
    // Keep the cache bounded: statements built with values in their text (none of ours) would
    // otherwise grow it without end.
    if (statements_.size() >= 256)
        statements_.clear();
    return **statements_.insert(key, std::move(query));
}

int Connection::execute(const QString& sql, const QVariantList& values)
{
    QSqlQuery& q = prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, toDriverValue(values.at(i)));
    countStatement();
    const bool ok = q.exec();
    const int changed = ok ? q.numRowsAffected() : 0;
    const QString text = errorText(q.lastError());
    q.finish();
    if (!ok)
        throw DbError(scrub(text));
    return changed;
}

QString Connection::rowLockHint() const
{
    // HOLDLOCK keeps the key range read, so that a row another poster would append for the
    // same key waits as well.
    return dialect_ == Dialect::SqlServer ? QStringLiteral(" WITH (UPDLOCK, HOLDLOCK, ROWLOCK)")
                                          : QString();
}

QString Connection::rowLockClause() const
{
    return dialect_ == Dialect::PostgreSql ? QStringLiteral(" FOR UPDATE") : QString();
}

QVariant Connection::toDriverValue(const QVariant& value) const
{
    // Texts have no null: an empty text is stored and compared as ''.
    if (value.metaType().id() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    if (dialect_ != Dialect::Sqlite || value.isNull())
        return value;
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

QString Connection::quoteName(const QString& name) const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接没有打开"));
    return db_.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

std::shared_ptr<const TableInfo> Connection::tableInfo(const QString& table)
{
    const QString key = table.toLower();
    auto it = tables_.find(key);
    if (it != tables_.end())
        return *it;
    QSqlDatabase db = database();
    TableInfo info;
    info.name = table;
    if (dialect_ == Dialect::Sqlite) {
        QSqlQuery q(db);
        countStatement();
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteName(table))))
            fail(QStringLiteral("读取表结构失败"), errorText(q.lastError()));
        while (q.next()) {
            const QString column = q.value(1).toString();
            info.columns.append(column);
            info.kinds.insert(column.toLower(), kindOfDeclaredType(q.value(2).toString()));
            if (q.value(5).toInt() == 1)
                info.primaryKey = column;
        }
    } else {
        const QSqlRecord record = db.record(table);
        for (int i = 0; i < record.count(); ++i) {
            info.columns.append(record.fieldName(i));
            info.kinds.insert(record.fieldName(i).toLower(), kindOfMetaType(record.field(i).metaType()));
        }
        const QSqlIndex pk = db.primaryIndex(table);
        if (pk.count() == 1)
            info.primaryKey = pk.fieldName(0);
    }
    if (info.columns.isEmpty())
        fail(QStringLiteral("找不到数据表"), table);
    return *tables_.insert(key, std::make_shared<const TableInfo>(std::move(info)));
}

TransactionGuard::TransactionGuard(Connection& connection) : connection_(&connection)
{
    connection.beginTrans();
}

TransactionGuard::TransactionGuard(TransactionGuard&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr))
{
}

TransactionGuard::~TransactionGuard()
{
    if (connection_ && connection_->inTransaction()) {
        try {
            connection_->rollbackTrans();
        } catch (const DbError&) {
            // The connection is gone; the server ends the transaction with it.
        }
    }
}

void TransactionGuard::commit()
{
    connection_->commitTrans();
    connection_ = nullptr;
}

} // namespace corvane
