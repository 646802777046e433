// A recordset over one statement: open, read and write fields by name, append and edit rows.
#pragma once

#include "platform/db/connection.h"
#include "platform/db/field.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace corvane {

// Rows are fetched and buffered when the statement opens; the statement is prepared once per
// connection and reused. A statement that returns no result set (DELETE, UPDATE, INSERT) is
// carried out and then raises DbError, as does every database failure. After a failed open, and
// after close, the query is at end of data with no rows; appending, editing or reading a field
// of it then fails with "记录集没有打开" followed by why its last open failed, so the real cause
// reaches whoever shows the error.
class Query {
public:
    explicit Query(Connection* connection = nullptr) : connection_(connection) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void setConnection(Connection* connection);
    Connection* connection() const { return connection_; }
    // Replaces the statement text (closes the query).
    void setSql(const QString& sql);
    QString sql() const { return sql_; }
    // Values bound in order to the statement's '?' placeholders.
    void setParameters(const QVariantList& values) { parameters_ = values; }
    // Opens only to append: the statement runs (so a missing table or a silent server still
    // fails) but no row is fetched.
    void setAppendOnly(bool appendOnly) { appendOnly_ = appendOnly; }
    bool appendOnly() const { return appendOnly_; }

    void open();
    // Opens the query; false, the query closed, when the database refuses the statement.
    bool tryOpen();
    void close();
    bool isOpen() const { return open_; }

    bool eof() const { return !open_ || current_ >= rows_.size(); }
    bool isEmpty() const { return rows_.isEmpty(); }
    int recordCount() const { return static_cast<int>(rows_.size()); }
    void first() { current_ = 0; }
    void next();
    int currentRow() const { return static_cast<int>(current_); }
    void setCurrentRow(int row);

    QStringList fieldNames() const { return columns_; }
    int columnIndex(const QString& name) const; // -1 when there is none
    Field fieldByName(const QString& name);
    QVariant value(int row, int column) const;

    // Append or edit, set fields, post: post writes the row at once (INSERT or UPDATE on the
    // table named after FROM, keyed by its primary key or else by all original values).
    void append();
    void edit();
    void post();
    void cancel();
    // With rows written at post, nothing is left to send.
    void updateBatch() {}

private:
    friend class Field;
    enum class State { Browse, Insert, Edit };
    void writeValue(int column, const QVariant& value);
    ColumnKind columnKind(int column);
    const TableInfo& table();
    [[noreturn]] void fail(const QString& text) const;
    // Fails for a query that is not open, naming why its last open failed.
    [[noreturn]] void failClosed() const;
    void fetch();

    Connection* connection_;
    QString sql_;
    std::shared_ptr<const TableInfo> table_; // its description, looked up at the first write
    QVariantList parameters_;
    bool appendOnly_ = false;
    bool open_ = false;
    QString openFailure_; // why the last open of this statement failed; empty when it did not
    QStringList columns_;
    QList<ColumnKind> kinds_; // of columns_ in the written table, found at the first write
    QList<QVariantList> rows_;
    qsizetype current_ = 0;
    State state_ = State::Browse;
    QVariantList buffer_;     // the row being appended or edited
    QList<bool> changed_;     // which of its columns were set
};

} // namespace corvane
