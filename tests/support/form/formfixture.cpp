// The transfer form fixture.
#include "tests/support/form/formfixture.h"

#include "data/callcontext.h"
#include "data/gridroutines.h"
#include "data/transfersheet.h"
#include "tests/support/accountsets.h"

#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {

// Builds the environment the transfer form needs and drives the form as a user would. The
// constructor creates and seeds the host database, opens the settings database and stores both in
// the call context; open() or openCrossDatabase() then creates the form, and the remaining methods
// fill, read or click it. Since the context holds plain pointers to objects owned here, it is set
// last and cleared before they go. The sheet methods dereference the form, so they work only after
// it has been opened.
TransferForm::TransferForm(Backend backend)
    : host_(freshDatabase(backend, QStringLiteral("obrin.sdb")))
{
    settings_.setConnectionString(folder_.createDatabase(QStringLiteral("ledvane.sdb")));
    settings_.open();
    // Without a host database nothing is seeded and no call context is stored; ready() returns
    // false, and the test has to check it before using host().
    if (!host_)
        return;
    exec(*host_, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('甲库', '仓库'), "
                                "('乙库', '仓库'), ('丙库', '仓库'), ('张记', '客户')"));
    // The rows differ on purpose in what a test can tell apart: only 牙膏 has a production date, and
    // 毛巾 lies in a warehouse missing from the names inserted above.
    exec(*host_, QStringLiteral(
                     "INSERT INTO 商品库 (商品ID, 名称, 仓库, 规格, 批号, 尺码, 颜色, 单位, 比率, 库存数量, 生产日期, 有效日期) VALUES "
                     "(1, '牙刷', '甲库', '', '', '', '', '支', 1, 10, NULL, NULL), "
                     "(2, '牙膏', '甲库', '', '', '', '', '支', 1, 20, '2025-03-01', NULL), "
                     "(3, '毛巾', '丁库', '', '', '', '', '条', 1, 5, NULL, NULL)"));

    context_ = std::make_unique<ScopedCallContext>(host_.get(), &settings_);
}

QStringList boxItems(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// The list is taken by value, so sorting leaves the caller's own list in its order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

TransferForm::~TransferForm()
{
    // The form goes first, while the context it works with is still set. The context follows
    // explicitly, because the members' reverse order would destroy registry_ before it and leave
    // the context pointing at a freed object for a moment.
    form_.reset();
    context_.reset();
}

TForm_cktb& TransferForm::open()
{
    form_ = std::make_unique<TForm_cktb>();
    form_->show();
    form_->activateWindow();
    // A window that does not become active is recorded as a failure, but the form is returned all
    // the same, so the caller's reference stays valid.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    return *form_;
}

TForm_cktb& TransferForm::openCrossDatabase(const QString& registryText)
{
    // The file is written before the IniFile is made from it, and the context gets the registry
    // before the form is created, so the form can find it from its construction on.
    writeRegistry(folder_, registryText);
    registry_ = std::make_unique<IniFile>(folder_.filePath(QStringLiteral("ledvane.dll")));
    callContext().AccountSetIni = registry_.get();
    TForm_cktb& form = open();
    form.setCrossDatabaseMode();
    const QString section = QStringLiteral("账套");
    // The count of keys sets how far the numbers run, so they must start at 1 without gaps: keys
    // 1, 2 and 4 give a count of 3, and the loop asks for 1, 2 and 3 but never for 4.
    const auto count = registry_->sectionKeys(section).size();
    for (qsizetype n = 1; n <= count; ++n) {
        const QString name =
            registry_->readString(section, QString::number(n), section + QString::number(n));
        form.ComboBox3->addItem(name);
        form.ComboBox4->addItem(name);
    }
    form.ComboBox3->setCurrentIndex(count > 0 ? 0 : -1);
    // A QComboBox selects its first item by itself when one is added to an empty list, so the
    // destination has to be cleared explicitly.
    form.ComboBox4->setCurrentIndex(-1);
    return form;
}

void TransferForm::append(const SheetLine& line)
{
    form_->appendSheetLine({{caption::kGoodsName, line.goods},
                            {caption::kSpecification, QString()},
                            {caption::kBatch, QString()},
                            {caption::kSize, QString()},
                            {caption::kColour, QString()},
                            {caption::kProductionDate, line.productionDate},
                            {caption::kExpiryDate, QString()},
                            {caption::kCurrentStock, line.stock},
                            {caption::kUnit, line.unit},
                            {caption::kSourceWarehouse, line.source},
                            {caption::kDestinationWarehouse, line.destination},
                            {caption::kQuantity, line.quantity}});
}

int TransferForm::column(const QString& caption)
{
    return FindColumnByCaption(caption, sheet());
}

QStringList TransferForm::columnTexts(const QString& caption)
{
    QStringList texts;
    // Row 0 holds the captions, so the data starts at row 1 and a sheet with only its caption row
    // gives an empty list.
    for (int row = 1; row < sheet().rowCount(); ++row)
        texts.append(GetCellByCaption(caption, row, sheet()));
    return texts;
}

void TransferForm::clickCell(const QString& caption, int row)
{
    // The cell's rectangle is in the grid's coordinates, while a scroll area receives its mouse
    // events on the viewport; without the mapping the click would be off by the viewport's offset.
    const QRect cell = sheet().cellRect(column(caption), row);
    QTest::mouseClick(sheet().viewport(), Qt::LeftButton, {},
                      sheet().viewport()->mapFrom(&sheet(), cell.center()));
}

void TransferForm::clickButton(QWidget* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace corvane::test
