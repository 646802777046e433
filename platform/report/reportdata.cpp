// Report datasets and variables, and the sample data of the designer.
#include "platform/report/reportdata.h"

#include "platform/db/query.h"
#include "platform/db/valuetext.h"
#include "platform/report/reporttemplate.h"

namespace corvane {
// Holds what a report is filled from, as text: datasets copied from queries and named variables.
// Names are lower-cased both when stored and when looked up, so their case never matters, while
// field names are compared without regard to case. sampleData() uses the same setters and lookups
// to give the designer something to show for a template.
int ReportDataSet::fieldIndex(const QString& name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

ReportDataSet ReportDataSet::fromQuery(const Query& query)
{
    ReportDataSet set;
    set.fields = query.fieldNames();
    for (int row = 0; row < query.recordCount(); ++row) {
        QStringList values;
        values.reserve(set.fields.size());
        for (int column = 0; column < set.fields.size(); ++column)
            values.append(displayText(query.value(row, column)));
        // Values go in by column position, so a row lines up with fields and an index from
        // fieldIndex() fits it.
        set.rows.append(values);
    }
    return set;
}

void ReportData::setDataSet(const QString& name, ReportDataSet rows)
{
    dataSets_.insert(name.toLower(), std::move(rows));
}

const ReportDataSet* ReportData::dataSet(const QString& name) const
{
    const auto it = dataSets_.constFind(name.toLower());
    // Points into the hash itself: it holds only until the datasets change or this object goes.
    return it == dataSets_.cend() ? nullptr : &*it;
}

void ReportData::setVariable(const QString& name, const QString& value)
{
    variables_.insert(name.toLower(), value);
}

QString ReportData::variable(const QString& name) const
{
    // An unknown name gives an empty string, as a variable set to empty does; hasVariable() tells
    // them apart.
    return variables_.value(name.toLower());
}

bool ReportData::hasVariable(const QString& name) const
{
    return variables_.contains(name.toLower());
}

ReportData sampleData(const ReportTemplate& report, const ReportData& known)
{
    ReportData data;
    data.addSpace = known.addSpace;
    for (const QString& name : report.datasets()) {
        // A known dataset without rows counts as missing, so the preview still has detail rows to
        // show.
        if (const ReportDataSet* rows = known.dataSet(name); rows && !rows->rows.isEmpty()) {
            data.setDataSet(name, *rows);
            continue;
        }
        ReportDataSet sample;
        sample.fields = report.fields(name);
        const QStringList summed = report.summedFields(name);
        for (int n = 1; n <= 3; ++n) {
            QStringList values;
            // Summed fields need numbers for their total: 1, 2 and 3 add up to 6. A field "name"
            // that is not summed gives name1, name2 and name3.
            for (const QString& field : sample.fields)
                values.append(summed.contains(field, Qt::CaseInsensitive) ? QString::number(n)
                                                                          : field + QString::number(n));
            sample.rows.append(values);
        }
        data.setDataSet(name, sample);
    }
    for (const QString& name : report.variables())
        data.setVariable(name, known.hasVariable(name) ? known.variable(name) : name);
    return data;
}

} // namespace corvane
