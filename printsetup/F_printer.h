// The print-setup window TForm_printer: prints a named report through a chosen template and
// printer, and remembers per report the template and, per report and template, the printer.
#pragma once

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/report/reportruntime.h"
#include "ui_F_printer.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace corvane {

// Creation opens the print-setup database Quenlo.sdb of the host directory, lists the printers
// and opens DB1 on 数据表; a database that cannot be opened is reported and the rest of the
// creation is skipped. The caller sets ReportName, opens DB1 on the report's rows and shows the
// form with ShowModal. Templates are the *.frf files of host directory + 打印模板/ + ReportName.
// The printer chosen here is the process-wide current printer (systemPrinter()) and stays so
// after the form closes. No handler lets an exception out. GUI thread only.
class TForm_printer : public QDialog, public Ui::Form_printer {
    Q_OBJECT
public:
    explicit TForm_printer(QWidget* parent = nullptr);
    ~TForm_printer() override;

    // Shows the form application-modal and returns when it is closed. The form may hide and
    // show itself meanwhile (preview, designer) without ending the modal run.
    int ShowModal();

    QString ReportName;

    Connection ADOConnection1;
    Query DB1;          // the report's data, the dataset frDBDataSet1 of the templates
    TfrReport frReport1;

    // The template folder and the file of a template name.
    QString templateFolder() const;
    QString templateFile(const QString& name) const;

    void FormCreate();
    void FormShow();
    void ComboBox1Change(); // a printer chosen
    void ComboBox2Change(); // a template chosen
    void SpeedButton1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void ComboBox1KeyPress(QChar& Key);
    void ComboBox2KeyPress(QChar& Key);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Settings queries: close, statement, values, open; a failure closes the query and gives false.
    bool openSettings(Query& query, const QString& sql, const QVariantList& values = {});
    void loadTemplate(const QString& file);
    void fillTemplateBox();
    void applyDefaultPrinter(const QString& templateName);
    QString printerKey(const QString& templateName) const;
    // Hides the form while `body` runs (the preview or the designer) and shows it again after;
    // showing it again is no new showing.
    template <typename F>
    void stepAside(F&& body);

    bool steppingAside_ = false;
};

// The print-setup form the warehouse entry made at its start (the newest), or the one slip
// printing made; null once freed.
extern QPointer<TForm_printer> Form_printer;

} // namespace corvane
