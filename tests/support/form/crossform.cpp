// The cross-database form fixture.
#include "tests/support/form/crossform.h"

#include "data/callcontext.h"
#include "data/transfersheet.h"
#include "platform/db/dberror.h"
#include "tests/support/accountsets.h"

namespace corvane::test {
namespace {

// Drives the cross-database transfer form between two PostgreSQL servers. SetUp() opens one
// seeding connection per server, apart from the form's own ADO_OUT and ADO_IN. A test seeds its
// data, calls open() to write the registry and show the form, then connect() to choose both
// account sets and press the buttons; append() adds sheet lines after that. form() dereferences
// the opened form, so connect() and append() need open() first.
std::unique_ptr<Connection> openServer(const PgServer& server)
{
    auto db = std::make_unique<Connection>();
    db->setConnectionString(server.connectionString());
    db->open();
    return db;
}

} // namespace

void CrossForm::SetUp()
{
    // The host database is checked first: without it the transfer fixture has set no call context.
    ASSERT_TRUE(t.ready());
    ASSERT_TRUE(sourceServer.available()) << sourceServer.error().toStdString();
    ASSERT_TRUE(destinationServer.available()) << destinationServer.error().toStdString();
    try {
        sourceDb_ = openServer(sourceServer);
        destinationDb_ = openServer(destinationServer);
    } catch (const DbError& e) {
        FAIL() << e.message().toStdString();
    }
}

void CrossForm::TearDown()
{
    // The registry object belongs to t, which is destroyed only after TearDown(), so the context
    // lets go of the pointer while the object still exists.
    callContext().AccountSetIni = nullptr;
}

QString CrossForm::registryText(const QStringList& moreNames, const QString& moreSections) const
{
    QString names = QStringLiteral("[账套]\n1=总店\n2=分店\n");
    // The numbers continue after the two fixed sets: the first extra name gets 3, the second 4.
    // They must stay without gaps, because openCrossDatabase() reads the numbers from 1 up to the
    // count of keys.
    for (int i = 0; i < moreNames.size(); ++i)
        names += QStringLiteral("%1=%2\n").arg(i + 3).arg(moreNames.at(i));
    return names +
           registrySection(QStringLiteral("总店"), sourceServer.host(),
                           QString::number(sourceServer.port())) +
           registrySection(QStringLiteral("分店"), destinationServer.host(),
                           QString::number(destinationServer.port())) +
           moreSections;
}

TForm_cktb& CrossForm::open(const QString& text)
{
    // An empty text stands for the standard two-set registry, so an empty registry cannot be asked
    // for through this method.
    return t.openCrossDatabase(text.isEmpty() ? registryText() : text);
}

void CrossForm::connect()
{
    TForm_cktb& f = form();
    // findText() returns -1 for a name that is not listed, which clears the choice; the assertions
    // on both connections below show whether the presses worked.
    f.ComboBox3->setCurrentIndex(f.ComboBox3->findText(QStringLiteral("总店")));
    f.ComboBox4->setCurrentIndex(f.ComboBox4->findText(QStringLiteral("分店")));
    t.clickButton(f.Button4);
    t.clickButton(f.Button5);
    ASSERT_TRUE(f.ADO_OUT.isOpen());
    ASSERT_TRUE(f.ADO_IN.isOpen());
}

// The warehouses are taken from what ComboBox5 and ComboBox6 show at this moment, so both must be
// chosen before the call. Size and colour are left blank in each line.
void CrossForm::append(const CrossLine& line)
{
    form().appendSheetLine({{caption::kGoodsName, line.goods},
                            {caption::kSpecification, line.specification},
                            {caption::kBatch, line.batch},
                            {caption::kSize, QString()},
                            {caption::kColour, QString()},
                            {caption::kProductionDate, line.productionDate},
                            {caption::kExpiryDate, line.expiryDate},
                            {caption::kCurrentStock, line.stock},
                            {caption::kUnit, line.unit},
                            {caption::kSourceWarehouse, form().ComboBox5->currentText()},
                            {caption::kDestinationWarehouse, form().ComboBox6->currentText()},
                            {caption::kQuantity, line.quantity}});
}

void CrossForm::registerWarehouse(Connection& db, const QString& name)
{
    exec(db, QStringLiteral("INSERT INTO 常用对象 (名称, 对象类型) VALUES ('%1', '仓库')").arg(name));
}

} // namespace corvane::test
