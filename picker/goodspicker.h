// The goods picker's window: the stock rows of one warehouse, filtered, chosen several at once.
#pragma once

#include "platform/db/query.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QTableView;

namespace corvane {

class Connection;
class QueryModel;

// Lists the stock rows (商品库) of `warehouse` on `connection`, ordered by name, with a filter
// box that keeps the rows whose name, specification or batch contains the typed text. The user
// selects rows and confirms; chosenIds() then holds their IDs in list order. A connection that
// is missing or fails leaves the list empty.
class GoodsPicker : public QDialog {
    Q_OBJECT
public:
    GoodsPicker(Connection* connection, const QString& warehouse, QWidget* parent = nullptr);
    ~GoodsPicker() override;

    QList<qint64> chosenIds() const;
    // "id,id," for the chosen rows; empty when none was chosen.
    QString resultText() const;

private:
    void reload();

    QString warehouse_;
    Query query_;
    QueryModel* model_;
    QLineEdit* filter_;
    QTableView* list_;
};

} // namespace corvane
