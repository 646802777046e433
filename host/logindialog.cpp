// The login dialog.
#include "host/logindialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

// Offers the operators in a combo box filled in the order of users_, so the combo index is also
// the index into that list. Each change of index runs showNote(), which puts that operator's note
// under the name, and user() reads the same index once the dialog has been accepted.
LoginDialog::LoginDialog(QList<HostUser> users, QWidget* parent)
    : QDialog(parent), users_(std::move(users))
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("操作员登录"));
    names_ = new QComboBox(this);
    names_->setObjectName(QStringLiteral("names"));
    for (const HostUser& user : users_)
        names_->addItem(user.name);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setMinimumWidth(260);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("操作员："), names_);
    form->addRow(QString(), note_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("登录"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("退出"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(names_, &QComboBox::currentIndexChanged, this, &LoginDialog::showNote);
    // The first item became current while the box was being filled, before the signal was
    // connected, so its note is set by hand.
    showNote(names_->currentIndex());
}

HostUser LoginDialog::user() const
{
    const int index = names_->currentIndex();
    // With no operators the index is -1, and a default HostUser is returned.
    return index < 0 ? HostUser{} : users_.at(index);
}

void LoginDialog::selectUser(const QString& name)
{
    // A name not in the list leaves the selection as it was.
    const int index = names_->findText(name);
    if (index >= 0)
        names_->setCurrentIndex(index);
}

void LoginDialog::showNote(int index)
{
    note_->setText(index < 0 ? QString() : users_.at(index).note);
}

} // namespace corvane
