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
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
namespace {

const QStringList kShownFields = {
    QStringLiteral("名称"),     QStringLiteral("规格"),     QStringLiteral("批号"),
    QStringLiteral("尺码"),     QStringLiteral("颜色"),     QStringLiteral("生产日期"),
    QStringLiteral("有效日期"), QStringLiteral("库存数量"), QStringLiteral("单位"),
};

} // namespace

GoodsPicker::GoodsPicker(Connection* connection, const QString& warehouse, QWidget* parent)
    : QDialog(parent), warehouse_(warehouse), query_(connection),
      model_(new QueryModel(&query_, kShownFields, this)), filter_(new QLineEdit(this)),
      list_(new QTableView(this))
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
    list_->verticalHeader()->setDefaultSectionSize(22);
    list_->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));

    auto* layout = new QVBoxLayout(this);
    auto* filterLabel = new QLabel(QStringLiteral("查找："), this);
    layout->addWidget(filterLabel);
    layout->addWidget(filter_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);

    connect(filter_, &QLineEdit::textChanged, this, &GoodsPicker::reload);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTableView::doubleClicked, this, &QDialog::accept);

    reload();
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
    model_->refresh();
    if (model_->rowCount() > 0)
        list_->selectRow(0);
}

QList<qint64> GoodsPicker::chosenIds() const
{
    const int idColumn = query_.columnIndex(QStringLiteral("ID"));
    QList<qint64> ids;
    if (idColumn < 0 || !list_->selectionModel())
        return ids;
    QList<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        ids.append(query_.value(row, idColumn).toLongLong());
    return ids;
}

QString GoodsPicker::resultText() const
{
    QString text;
    for (qint64 id : chosenIds())
        text += QString::number(id) + u',';
    return text;
}

} // namespace corvane
