// Report templates: HTML with placeholders, detail rows bound to datasets, page setup.
#pragma once

#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

// A template is HTML text, optionally wrapped in a <report> element that sets up the page:
//
//   <report page="A4" orientation="portrait" margins="12 15 12 15" font="宋体" font-size="10.5">
//     <page-header> ... </page-header>     drawn at the top of every page
//     <page-footer> ... </page-footer>     drawn at the bottom of every page
//     ... body ...
//   </report>
//
// page: A3, A4, A5, B5, Letter, or width x height in millimetres ("241x140"); orientation:
// portrait or landscape; margins in millimetres as CSS lists them (top right bottom left; one,
// two or four numbers); font-size in points.
//
// In the body, a table row <tr data-repeat="d1"> ... </tr> is repeated once per record of the
// dataset d1. Placeholders:
//   {{name}}            a report variable ("" when it is not set)
//   {{d1.field}}        a field of the current record, only inside a detail row of d1
//   {{#row}}            the record's number from 1, only inside a detail row
//   {{#sum d1.field}}   the sum of a field over all records of d1 (text that is no number is 0)
//   {{#first d1.field}} a field of the first record of d1 ("" when there is none)
//   {{#count d1}}       the number of records of d1
//   {{#page}}, {{#pages}}  the page number and the page count, only in the header and footer
//   {{#date}}           today's date
// Names of datasets, fields and variables are matched without regard to case. Values are
// inserted as text, never as markup.
struct PageSetup {
    QPageSize size{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{15, 12, 15, 12}; // millimetres: left, top, right, bottom
    QString fontFamily = QStringLiteral("宋体");
    double fontSize = 10.5; // points

    QSizeF sizeMillimetres() const; // with the orientation applied
};

struct TemplatePiece {
    enum Kind { Text, Variable, Field, Row, Sum, First, Count, Page, Pages, Date, Repeat };
    Kind kind = Text;
    QString text;    // Text: the HTML; Variable, Field, Sum, First: the name; Repeat: the opening tag
    QString dataset; // Field, Sum, First, Count, Repeat
    int line = 0;
    QList<TemplatePiece> children; // Repeat: the row's content, closing tag included
};

class ReportTemplate {
public:
    // Throws ReportError with the line of the first fault, or without a line for a source longer
    // than kTemplateSizeLimit characters.
    static ReportTemplate parse(const QString& source);

    PageSetup page;
    QList<TemplatePiece> header;
    QList<TemplatePiece> body;
    QList<TemplatePiece> footer;

    // Names as the template spells them, each once, in order of first use (gathered by parse()).
    QStringList datasets() const { return datasets_; }
    QStringList fields(const QString& dataset) const;
    QStringList variables() const { return variables_; }
    // Fields that the template sums (sample data makes them numbers).
    QStringList summedFields(const QString& dataset) const;

    // Each dataset the template names, and each field of a dataset, at its first use: what the
    // data must hold, in the order a reader meets it, with the line to name when it does not.
    struct NameUse {
        QString dataset;
        QString field; // "" for the dataset itself
        int line = 0;
    };
    const QList<NameUse>& uses() const { return uses_; }

private:
    // Every piece of the header, the body and the footer, in this order, each piece before its
    // children.
    void walk(const std::function<void(const TemplatePiece&)>& visit) const;
    // The names and their uses, in one walk.
    void gatherNames();

    struct DataSetNames {
        QStringList fields;
        QStringList summed;
    };
    QStringList datasets_;
    QList<DataSetNames> datasetNames_; // beside datasets_
    QStringList variables_;
    QList<NameUse> uses_;
};

} // namespace corvane
