// The entries' steps around the transfer form: the warehouse entry's own settings connection,
// the account-set lists of the cross-database entry, the modal show and the clean-up.
#include "transfer/entrysteps.h"

#include "data/crossposting.h"

#include "data/schema.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/sys/appobject.h"
#include "data/callcontext.h"
#include "platform/sys/inifile.h"
#include "platform/sys/messages.h"
#include "platform/sys/settings.h"
#include "transfer/cktb.h"

#include <QPointer>
#include <QScopeGuard>

#include <memory>

namespace corvane {
namespace {

// The owner of the library's modal windows: the host's window adopted by the entry.
QWidget* ownerWindow()
{
    return reinterpret_cast<QWidget*>(libraryAppObject().handle());
}

// Shows the form modally and frees it; the application object then takes the handle the host
// asked for. Both happen however the form ends.
void showAndFree(QPointer<TForm_cktb> form, intptr_t restoreHandle)
{
    const auto freeForm = qScopeGuard([&form] { delete form.data(); });
    const auto restore = qScopeGuard([restoreHandle] { libraryAppObject().setHandle(restoreHandle); });
    form->exec();
}

} // namespace

void runWarehouseTransfer(intptr_t restoreHandle)
{
    auto settings = std::make_unique<Connection>();
    settings->setLoginPrompt(false);
    // Path and password are quoted where they hold ';', '=' or quotes.
    settings->setConnectionString(
        QStringLiteral("Provider=") + kJetProvider + QStringLiteral("; Data Source=") +
        ConnectionString::quoted(hostDirectory() + schema::kSettingsFile) +
        QStringLiteral(";Jet OLEDB:Database Password=") +
        ConnectionString::quoted(settingValue(setting::DatabasePassword)));
    try {
        settings->open();
    } catch (const DbError& e) {
        // The connection scrubs its password out of the text.
        showMessage(QStringLiteral("打开本地设置数据库 ") + schema::kSettingsFile +
                        QStringLiteral(" 失败，无法进行仓库调拨。\n") + e.message(),
                    QStringLiteral("操作失败"));
        return;
    }

    // While the form is open the aliases come from this connection; once it is freed the
    // context gets the host's back, so it never names a freed connection.
    CallContext& context = callContext();
    Connection* const hostSettings = context.SettingsConnection;
    context.SettingsConnection = settings.get();
    const auto giveBack = qScopeGuard([&] { context.SettingsConnection = hostSettings; });

    showAndFree(new TForm_cktb(ownerWindow()), restoreHandle);
    settings->close();
}

void runCrossDatabaseTransfer(intptr_t restoreHandle, int accountSetCount)
{
    QPointer<TForm_cktb> form = new TForm_cktb(ownerWindow());
    auto freeForm = qScopeGuard([&form] { delete form.data(); });

    form->ComboBox3->clear();
    form->ComboBox4->clear();
    // Account sets are looked up by number, 1 to the count of keys, whatever the keys are called.
    const QString section = QStringLiteral("账套");
    const IniFile* registry = callContext().AccountSetIni;
    for (int n = 1; n <= accountSetCount; ++n) {
        const QString key = QString::number(n);
        const QString name =
            registry ? registry->readString(section, key, section + key) : section + key;
        form->ComboBox3->addItem(name);
        form->ComboBox4->addItem(name);
    }
    form->ComboBox3->setCurrentIndex(form->ComboBox3->count() > 0 ? 0 : -1);
    form->ComboBox4->setCurrentIndex(-1);
    form->setCrossDatabaseMode();
    // Postings that a crash or a lost server left unsettled are settled before anything else.
    SettleCrossPostings();

    freeForm.dismiss();
    showAndFree(form, restoreHandle);
}

} // namespace corvane
