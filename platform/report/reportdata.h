// What a report is rendered from: datasets of rows and text variables, found without regard to case.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

class Query;
class ReportTemplate;

// The rows of one dataset as the report shows them: every value as text.
struct ReportDataSet {
    QStringList fields;
    QList<QStringList> rows;

    int fieldIndex(const QString& name) const; // -1 when there is none; case-insensitive
    // The query's buffered rows from the first: null gives "", dates yyyy-MM-dd, numbers in their
    // shortest form.
    static ReportDataSet fromQuery(const Query& query);
};

class ReportData {
public:
    void setDataSet(const QString& name, ReportDataSet rows);
    const ReportDataSet* dataSet(const QString& name) const;
    bool hasDataSet(const QString& name) const { return dataSet(name) != nullptr; }

    // A later value replaces an earlier one of the same name.
    void setVariable(const QString& name, const QString& value);
    QString variable(const QString& name) const;
    bool hasVariable(const QString& name) const;

    // Pad the first detail table with blank rows up to the end of its last page.
    bool addSpace = false;

private:
    QHash<QString, ReportDataSet> dataSets_;   // by lower-cased name
    QHash<QString, QString> variables_;        // by lower-cased name
};

// Data for a template's preview in the designer: the datasets and variables of `known` where it
// has them, else three sample records whose fields show their names (summed fields: 1, 2, 3)
// and variables that show their names.
ReportData sampleData(const ReportTemplate& report, const ReportData& known);

} // namespace corvane
