// A column of the current row of a Query.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace corvane {

class Query;

// A column of the current row (or of the row being appended or edited), found by name without
// regard to case. Reads convert null to the empty text, 0 or false; writes convert to the kind
// of the column in the written table. A Field is valid while its query stays open on the same
// statement.
class Field {
public:
    QString name() const;
    QVariant value() const;
    bool isNull() const;
    QString asString() const; // as displayText() gives it: null is "", dates yyyy-MM-dd
    double asFloat() const;   // null gives 0
    int asInteger() const;    // null gives 0
    bool asBoolean() const;   // null gives false
    void setAsString(const QString& value); // the empty text stores null in a date column
    void setAsFloat(double value);
    void setAsInteger(int value);
    void setAsBoolean(bool value);
    void setAsDateTime(const QDateTime& value);

private:
    friend class Query;
    Field(Query* query, int column) : query_(query), column_(column) {}
    Query* query_;
    int column_;
};

} // namespace corvane
