// The login dialog: the operator picks a name from the host's operators.
#pragma once

#include "host/hostusers.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;

namespace corvane {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QList<HostUser> users, QWidget* parent = nullptr);
    // The operator chosen; valid after exec() returned Accepted.
    HostUser user() const;
    void selectUser(const QString& name);

private Q_SLOTS:
    void showNote(int index);

private:
    QList<HostUser> users_;
    QComboBox* names_;
    QLabel* note_;
};

} // namespace corvane
