// The goods picker's window.
#include "picker/goodspicker.h"

#include "platform/db/dberror.h"
#include "platform/db/querymodel.h"
#include "platform/ui/focusshown.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
namespace {

// The stock and its unit next to the name and batch, so both are in view with the name.
const QStringList kShownFields = {
    QStringLiteral("名称"),     QStringLiteral("规格"),     QStringLiteral("批号"),
    QStringLiteral("库存数量"), QStringLiteral("单位"),     QStringLiteral("尺码"),
    QStringLiteral("颜色"),     QStringLiteral("生产日期"), QStringLiteral("有效日期"),
};

QString countText(qsizetype chosen)
{
    return QStringLiteral("已选 %1 项").arg(chosen);
}

} // namespace

GoodsPicker::GoodsPicker(Connection* connection, const QString& warehouse, QWidget* parent)
    : QDialog(parent), warehouse_(warehouse), query_(connection),
      model_(new QueryModel(&query_, kShownFields, this)), filter_(new QLineEdit(this)),
      list_(new QTableView(this)), count_(new QLabel(countText(0), this))
{
    setObjectName(QStringLiteral("GoodsPicker"));
    setWindowTitle(QStringLiteral("选择商品 - ") + warehouse);
    resize(820, 480);
    showFocusAlways(this);

    filter_->setObjectName(QStringLiteral("FilterEdit"));
    filter_->setPlaceholderText(QStringLiteral("输入名称、规格或批号的一部分"));
    list_->setObjectName(QStringLiteral("StockList"));
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for 查找 and the buttons; the arrows move in it.
    list_->setTabKeyNavigation(false);
    list_->verticalHeader()->setDefaultSectionSize(22);
    list_->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));

    count_->setObjectName(QStringLiteral("ChosenCount"));
    auto* layout = new QVBoxLayout(this);
    auto* filterLabel = new QLabel(QStringLiteral("查找："), this);
    layout->addWidget(filterLabel);
    layout->addWidget(filter_);
    layout->addWidget(list_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(count_);
    bottom->addWidget(buttons, 1);
    layout->addLayout(bottom);

    connect(filter_, &QLineEdit::textChanged, this, &GoodsPicker::reload);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTableView::doubleClicked, this, &QDialog::accept);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GoodsPicker::takeSelection);

    reload();
    // Sized once to the rows first listed; a width the user drags stays through later searches.
    list_->resizeColumnsToContents();
    filter_->setFocus();
}

GoodsPicker::~GoodsPicker() = default;

void GoodsPicker::reload()
{
    QString sql = QStringLiteral("SELECT * FROM 商品库 WHERE 仓库=?");
    QVariantList values{warehouse_};
    const QString filter = filter_->text();
    if (!filter.isEmpty()) {
        // The typed text is bound, never spliced; its wildcard characters act as wildcards.
        const QString pattern = u'%' + filter + u'%';
        sql += QStringLiteral(" AND (名称 LIKE ? OR 规格 LIKE ? OR 批号 LIKE ?)");
        values << pattern << pattern << pattern;
    }
    sql += QStringLiteral(" ORDER BY 名称, ID");
    query_.close();
    if (query_.connection()) {
        try {
            query_.setSql(sql);
            query_.setParameters(values);
            query_.open();
        } catch (const DbError&) {
            query_.close();
        }
    }
    // The rows chosen before are chosen again where they show; nothing else is.
    reloading_ = true;
    model_->refresh();
    QItemSelection shownChosen;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (chosen_.contains(idOfRow(row)))
            shownChosen.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
    list_->selectionModel()->select(shownChosen, QItemSelectionModel::ClearAndSelect);
    // The keyboard starts on the first row, which it does not choose.
    if (model_->rowCount() > 0)
        list_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
    reloading_ = false;
}

qint64 GoodsPicker::idOfRow(int row) const
{
    const int idColumn = query_.columnIndex(QStringLiteral("ID"));
    return idColumn < 0 ? -1 : query_.value(row, idColumn).toLongLong();
}

void GoodsPicker::takeSelection(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (reloading_)
        return;
    QList<int> rows;
    for (const QModelIndex& index : deselected.indexes())
        if (index.column() == 0)
            chosen_.removeAll(idOfRow(index.row()));
    for (const QModelIndex& index : selected.indexes())
        if (index.column() == 0 && !chosen_.contains(idOfRow(index.row())))
            rows.append(index.row());
    // Rows chosen in one step (a range, select all) are taken in list order.
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        chosen_.append(idOfRow(row));
    count_->setText(countText(chosen_.size()));
}

QList<qint64> GoodsPicker::chosenIds() const
{
    return chosen_;
}

QString GoodsPicker::resultText() const
{
    QString text;
    for (qint64 id : chosenIds())
        text += QString::number(id) + u',';
    return text;
}

} // namespace corvane
