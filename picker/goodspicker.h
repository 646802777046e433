// The goods picker's window: the stock rows of one warehouse, filtered, chosen several at once.
#pragma once

#include "platform/db/query.h"

#include <QDialog>
#include <QList>

class QItemSelection;
class QLabel;
class QLineEdit;
class QTableView;

namespace corvane {

class Connection;
class QueryModel;

// Lists the stock rows (商品库) of `warehouse` on `connection`, ordered by name, with a filter
// box that keeps the rows whose name, specification or batch contains the typed text. The user
// selects rows and confirms; chosenIds() then holds their IDs in the order they were chosen. A
// row stays chosen while a new filter hides it, and is chosen again when it shows again; no row
// is ever chosen but by the user. A connection that is missing or fails leaves the list empty.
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
    // Takes the user's change of the shown rows' selection into the chosen IDs.
    void takeSelection(const QItemSelection& selected, const QItemSelection& deselected);
    qint64 idOfRow(int row) const;

    QString warehouse_;
    Query query_;
    QueryModel* model_;
    QLineEdit* filter_;
    QTableView* list_;
    QLabel* count_;
    QList<qint64> chosen_;
    bool reloading_ = false;
};

} // namespace corvane
