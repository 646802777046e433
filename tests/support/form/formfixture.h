// The transfer form over a host database in a temporary host folder, with the call context set.
#pragma once

#include "platform/db/connection.h"
#include "platform/sys/inifile.h"
#include "tests/support/callcontextscope.h"
#include "tests/support/dbhelpers.h"
#include "tests/support/hostfolder.h"
#include "transfer/cktb.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvane::test {

// The texts of a combo box's items, in order.
QStringList boxItems(const QComboBox* box);
// The list sorted.
QStringList sorted(QStringList list);

// One sheet line, written in the order the goods selection writes it.
struct SheetLine {
    QString goods{};
    QString stock{};
    QString quantity{};
    QString unit = QStringLiteral("支");
    QString source = QStringLiteral("甲库");
    QString destination = QStringLiteral("乙库");
    QString productionDate{};
};

// Host database (SQLite file obrin.sdb or the PostgreSQL fixture's vornx) seeded with the
// warehouses 甲库, 乙库, 丙库 (常用对象) and stock rows of 牙刷 10 支 and 牙膏 20 支 (production
// date 2025-03-01) in 甲库 and 毛巾 5 条 in 丁库, which is no registered warehouse; the settings
// database ledvane.sdb with an empty 别名; user 张三. The call context points at them while the
// fixture lives.
class TransferForm {
public:
    explicit TransferForm(Backend backend = Backend::Sqlite);
    ~TransferForm();
    TransferForm(const TransferForm&) = delete;
    TransferForm& operator=(const TransferForm&) = delete;

    bool ready() const { return host_ != nullptr; }
    Connection& host() { return *host_; }
    Connection& settings() { return settings_; }
    TempHostFolder& folder() { return folder_; }

    // Creates the form, shows it and waits until it is the active window.
    TForm_cktb& open();
    // Writes the account-set registry (ledvane.dll) into the host folder and points the call
    // context at it, then opens the form in cross-database mode with both account-set lists
    // filled as the entry fills them: the first account set chosen as the source, none as the
    // destination.
    TForm_cktb& openCrossDatabase(const QString& registryText);
    TForm_cktb& form() { return *form_; }
    StringGrid& sheet() { return *form_->EduStringGrid1; }

    void append(const SheetLine& line);
    int column(const QString& caption);
    // The texts of a column in rows 1 to the last.
    QStringList columnTexts(const QString& caption);
    // Clicks a cell of the sheet where the user would.
    void clickCell(const QString& caption, int row);
    // Clicks a button of the form where the user would.
    void clickButton(QWidget* button);

private:
    TempHostFolder folder_;
    std::unique_ptr<Connection> host_;
    Connection settings_;
    std::unique_ptr<ScopedCallContext> context_;
    std::unique_ptr<IniFile> registry_;
    std::unique_ptr<TForm_cktb> form_;
};

} // namespace corvane::test
