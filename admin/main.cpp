// corvane-admin: account-set databases, the account-set registry and the VPN IDs of a shop.
#include "admin/accountsetprobe.h"
#include "admin/registryfile.h"

#include "data/accountset.h"
#include "data/callcontext.h"
#include "data/crossjournal.h"
#include "data/crossposting.h"
#include "data/schema.h"
#include "data/texthelpers.h"
#include "dbsetup/schema/schemasql.h"
#include "host/installedlayout.h"
#include "platform/db/connection.h"
#include "platform/db/connectionstring.h"
#include "platform/db/dberror.h"
#include "platform/sys/log.h"
#include "platform/sys/messages.h"
#include "platform/sys/oledate.h"
#include "platform/sys/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTranslator>

#include <cstdio>
#include <functional>

namespace corvane {
namespace {

// Runs one subcommand per call, picked from a table that pairs each name with a function declaring
// its options and a function doing the work. The main function prepares the host folder and log,
// parses the arguments left after the subcommand's name, and returns the work function's result as
// the exit code. Input is checked before anything is written, and the registry commands edit a
// copy in memory that is saved as the last step. Results go to standard output and refusals to
// standard error.
void out(const QString& text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
}

// A clear message on standard error and the exit code of bad input.
int refuse(const QString& text, int code = 2)
{
    // Returning the code lets a caller print and leave in one statement. The default 2 stands for
    // bad input; callers pass 1 when the input was fine but the work could not be done.
    std::fputs((QStringLiteral("corvane-admin: ") + text + u'\n').toUtf8().constData(), stderr);
    return code;
}

// One row of the table behind both the general help and the dispatch in main. options must declare
// whatever run asks the parser for, because run sees only the parsed result.
struct Subcommand {
    const char16_t* name;
    const char16_t* summary;
    // An empty text means the subcommand takes no positional arguments, and main then refuses any
    // that are given.
    const char16_t* arguments; // positional arguments in the help text
    std::function<void(QCommandLineParser&)> options;
    std::function<int(const QCommandLineParser&)> run;
};

// These options are shared objects, so the table declares and the work functions query the same
// names. The parser finds an option by its name, not by the object.
const QCommandLineOption kRegistry(QStringLiteral("registry"),
                                   QStringLiteral("账套登记文件，默认为数据目录中的 ledvane.dll。"),
                                   QStringLiteral("FILE"));
const QCommandLineOption kAddress(QStringLiteral("address"),
                                  QStringLiteral("数据库服务器的地址（主机名或 IP 地址）。"),
                                  QStringLiteral("ADDRESS"));
const QCommandLineOption kPort(QStringLiteral("port"), QStringLiteral("数据库服务器的端口，默认 7788。"),
                               QStringLiteral("PORT"));
const QCommandLineOption kVpnId(QStringLiteral("vpn-id"),
                                QStringLiteral("经 VPN 连接：地址写为此 VPN 编号的加密文本，VPN=1。"),
                                QStringLiteral("ID"));

QString registryPath(const QCommandLineParser& parser)
{
    // A path given with --registry is used as it stands. The default is joined without adding a
    // separator between folder and file name.
    return parser.isSet(kRegistry) ? parser.value(kRegistry)
                                   : hostDirectory() + schema::kRegistryFile;
}

// What a port text must be: a decimal number from 1 to 65535.
QString portRefusal(const QString& port)
{
    // At most five digits are let through, so toInt cannot overflow: 99999 fits the pattern and is
    // then refused by the range check, while an empty text, -1 or 123456 already fails the
    // pattern.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch() || !isPortInRange(port.toInt()))
        return QStringLiteral("端口必须是 1 到 65535 的数字：") + port;
    return {};
}

// An address or VPN ID goes into a connection string or a datagram line as it is.
QString addressRefusal(const QString& what, const QString& text)
{
    // The registry's own rules come first: not empty, no outer spaces or control characters, and
    // nothing GBK cannot hold. Only a text that passes them is searched for characters that would
    // end or split a value in a connection string or a key=value line.
    QString refusal = RegistryFile::refusal(what, text, false);
    if (refusal.isEmpty() && (text.contains(u';') || text.contains(u'=') || text.contains(u'"') ||
                              text.contains(u'\'') || text.contains(u'{') || text.contains(u'}') ||
                              text.contains(u' ')))
        refusal = what + QStringLiteral("不能含有空格、; = 引号或花括号：") + text;
    return refusal;
}

// 地址 of an account set behind the VPN: its "ID=" line scrambled with the ScramblerKey setting.
QString scrambledId(const QString& id)
{
    // The line break belongs to the scrambled text. For the ID 42 it holds "ID=42\r\n"; vpnIdOf
    // reads the ID back from it, and probeAccountSet appends its "key=" line directly behind it.
    return Scramble(QStringLiteral("ID=") + id + QStringLiteral("\r\n"), QString());
}

// Creates the tables in a new SQLite file, an existing SQLite file or a PostgreSQL database. Only
// the new file skips the search for existing tables; the other two share the path from open to
// loadSchema. Database errors end with exit code 1 and name the target.
int createDatabase(const QCommandLineParser& parser)
{
    const bool sqlite = parser.isSet(QStringLiteral("sqlite"));
    // The two flags are equal when both options or neither are given, and both cases are refused.
    if (sqlite == parser.isSet(kAddress))
        return refuse(QStringLiteral("请给出 --sqlite FILE 或 --address ADDRESS 其中之一"));
    Connection db;
    QString where;
    try {
        if (sqlite) {
            const QString file = parser.value(QStringLiteral("sqlite"));
            where = file;
            // This test decides between creating and filling. It has to come before a connection
            // is opened, since opening a missing SQLite file can create it.
            if (!QFileInfo::exists(file)) {
                createSqliteDatabase(file);
                out(QStringLiteral("已建立 ") + file);
                return 0;
            }
            // The path is quoted because a file name may hold a semicolon, which would otherwise
            // end the Data Source value.
            db.setConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                                   ConnectionString::quoted(file));
        } else {
            const QString port = parser.isSet(kPort) ? parser.value(kPort) : QStringLiteral("7788");
            if (const QString r = portRefusal(port); !r.isEmpty())
                return refuse(r);
            if (const QString r = addressRefusal(QStringLiteral("地址"), parser.value(kAddress)); !r.isEmpty())
                return refuse(r);
            // Checked before connecting, so a setting for another kind of server is refused as bad
            // input without touching that server.
            if (settingValue(setting::AccountSetServer).compare(QStringLiteral("postgresql"),
                                                                Qt::CaseInsensitive) != 0)
                return refuse(QStringLiteral("本程序只带有 PostgreSQL 与 SQLite 的表结构；"
                                             "请把 AccountSetServer 设为 postgresql"));
            where = parser.value(kAddress) + u',' + port;
            db.setConnectionString(AccountSetConnectionString(parser.value(kAddress), port));
        }
        db.open();
        // A database that holds any table of the schema is refused whole.
        static const QRegularExpression create(QStringLiteral(R"(CREATE\s+TABLE\s+(\S+))"),
                                               QRegularExpression::CaseInsensitiveOption);
        // The tables are listed once, before any are created, and each name in the schema script
        // is compared with this list.
        const QStringList present = db.database().tables();
        QStringList found;
        // The names come from the CREATE TABLE statements of the script for the connected dialect,
        // so a table added to the script is checked without a change here. The capture runs to the
        // next white space. Case is ignored because PostgreSQL folds unquoted names to lower case.
        for (auto it = create.globalMatch(schemaSql(db.dialect())); it.hasNext();) {
            const QString table = it.next().captured(1);
            for (const QString& p : present)
                if (p.compare(table, Qt::CaseInsensitive) == 0)
                    found.append(table);
        }
        if (!found.isEmpty())
            return refuse(where + QStringLiteral(" 已有表 ") + found.join(QStringLiteral("、")) +
                              QStringLiteral("，没有建表"),
                          1);
        // Reached only when none of the script's tables was found.
        loadSchema(db);
    } catch (const DbError& e) {
        return refuse(where + QStringLiteral("：") + e.message(), 1);
    }
    out(QStringLiteral("已在 ") + where + QStringLiteral(" 建表"));
    return 0;
}

int listAccountSets(const QCommandLineParser& parser)
{
    bool ok = false;
    const double seconds = parser.value(QStringLiteral("wait")).toDouble(&ok);
    // The upper bound also keeps the later conversion within int: 600 seconds become 600000
    // milliseconds, and 0.5 becomes 500.
    if (!ok || seconds <= 0 || seconds > 600)
        return refuse(QStringLiteral("--wait 必须是 0 到 600 之间的秒数"));
    RegistryFile registry;
    QString error;
    if (!registry.load(registryPath(parser), &error))
        return refuse(error, 1);
    int failures = 0;
    const QList<RegisteredAccountSet> sets = registry.accountSets();
    if (sets.isEmpty())
        out(QStringLiteral("（账套登记文件 ") + registryPath(parser) + QStringLiteral(" 中没有账套）"));
    // A failed account set is counted and the loop goes on, so the list is complete even when the
    // first one cannot be reached. Each probe gets the full waiting time anew. They run one after
    // another, so the waits add up.
    for (const RegisteredAccountSet& set : sets) {
        const QString id = vpnIdOf(set);
        const ProbeResult result = probeAccountSet(set, static_cast<int>(seconds * 1000));
        failures += result.reached ? 0 : 1;
        // Five columns separated by tabs. For an account set behind the VPN the readable ID stands
        // in place of the scrambled address.
        out(QStringList{set.name,
                        id.isEmpty() ? set.address : QStringLiteral("VPN编号 ") + id,
                        set.port, QStringLiteral("VPN=") + set.vpn,
                        (result.reached ? QStringLiteral("已连接 ") : QStringLiteral("失败 ")) +
                            result.detail.simplified()} // one line, whatever the driver's text holds
                .join(u'\t'));
    }
    // An empty registry has no failures and so ends with 0.
    return failures == 0 ? 0 : 1;
}

// Sets the address, VPN and port of `set` from the options of add and change; the refusal of
// bad input, else the empty text.
QString accountSetFrom(const QCommandLineParser& parser, RegisteredAccountSet& set)
{
    // Both options write the address field, so giving both would leave it unclear which one
    // counts.
    if (parser.isSet(kAddress) && parser.isSet(kVpnId))
        return QStringLiteral("--address 与 --vpn-id 只能给出一个");
    if (parser.isSet(kAddress)) {
        if (const QString r = addressRefusal(QStringLiteral("地址"), parser.value(kAddress)); !r.isEmpty())
            return r;
        // Address and VPN are set as a pair. With a plain address and VPN left at 1, vpnIdOf would
        // try to unscramble the plain text.
        set.address = parser.value(kAddress);
        set.vpn = QStringLiteral("0");
    }
    if (parser.isSet(kVpnId)) {
        if (const QString r = addressRefusal(QStringLiteral("VPN 编号"), parser.value(kVpnId)); !r.isEmpty())
            return r;
        set.address = scrambledId(parser.value(kVpnId));
        set.vpn = QStringLiteral("1");
    }
    // Options that were not given leave their fields alone. For change these are the registry's
    // present values, for add the initial values of the struct. On a refusal `set` may already be
    // partly changed, and the callers then drop it.
    if (parser.isSet(kPort)) {
        if (const QString r = portRefusal(parser.value(kPort)); !r.isEmpty())
            return r;
        set.port = parser.value(kPort);
    }
    return {};
}

// Shared by add, change and remove: check the name, load the registry, edit it in memory, save it.
// Every refusal returns before the save, so the file then stays as it was.
int editRegistry(const QCommandLineParser& parser, const QString& action)
{
    const QStringList names = parser.positionalArguments();
    if (names.size() != 1)
        return refuse(QStringLiteral("请给出一个账套名"));
    const QString name = names.constFirst();
    if (const QString r = RegistryFile::refusal(QStringLiteral("账套名"), name, true); !r.isEmpty())
        return refuse(r);
    RegistryFile registry;
    QString error;
    // A missing registry file loads as an empty one, so add can start a new registry, while change
    // and remove report that the name is not there.
    if (!registry.load(registryPath(parser), &error))
        return refuse(error, 1);
    bool done = false;
    if (action == u"add") {
        if (!parser.isSet(kAddress) && !parser.isSet(kVpnId))
            return refuse(QStringLiteral("请给出 --address 或 --vpn-id"));
        RegisteredAccountSet set;
        set.name = name;
        if (const QString r = accountSetFrom(parser, set); !r.isEmpty())
            return refuse(r);
        done = registry.add(set, &error);
    } else if (action == u"change") {
        const qsizetype index = registry.find(name);
        if (index < 0)
            return refuse(QStringLiteral("账套登记文件中没有账套“") + name + QStringLiteral("”"), 1);
        // A copy is edited, starting from the present entry. The registry itself changes only in
        // change(), which still needs the old name to find the entry.
        RegisteredAccountSet set = registry.accountSets().at(index);
        if (parser.isSet(QStringLiteral("name"))) {
            set.name = parser.value(QStringLiteral("name"));
            if (const QString r = RegistryFile::refusal(QStringLiteral("新账套名"), set.name, true); !r.isEmpty())
                return refuse(r);
        }
        if (const QString r = accountSetFrom(parser, set); !r.isEmpty())
            return refuse(r);
        done = registry.change(name, set, &error);
    } else {
        // The table passes no action but add, change and remove, so what is left here is remove. A
        // new action needs its own branch above this one, or it would delete the entry.
        done = registry.remove(name, &error);
    }
    // The order matters: save runs only after a successful edit, and either step leaves its reason
    // in the same `error`.
    if (!done || !registry.save(&error))
        return refuse(error, 1);
    out(QStringLiteral("已写入 ") + registryPath(parser));
    return 0;
}

// Only prints: the address line for the registry and the section for the rendezvous server are for
// the user to copy. Nothing is written to either file.
int printVpnId(const QCommandLineParser& parser)
{
    const QStringList ids = parser.positionalArguments();
    if (ids.size() != 1)
        return refuse(QStringLiteral("请给出一个 VPN 编号"));
    const QString id = ids.constFirst();
    if (const QString r = addressRefusal(QStringLiteral("VPN 编号"), id); !r.isEmpty())
        return refuse(r);
    QStringList section{u'[' + id + u']'};
    // A section holds either a refusal text or addresses. With --msg the address options are not
    // looked at, and probeAccountSet reports such an answer as a refusal.
    if (parser.isSet(QStringLiteral("msg"))) {
        const QString msg = parser.value(QStringLiteral("msg"));
        if (const QString r = RegistryFile::refusal(QStringLiteral("拒绝文字"), msg, false); !r.isEmpty())
            return refuse(r);
        section.append(QStringLiteral("msg=") + msg);
    } else {
        if (!parser.isSet(QStringLiteral("nip")) || !parser.isSet(QStringLiteral("wip")))
            return refuse(QStringLiteral("请给出 --nip 与 --wip（或 --msg）"));
        for (const char* key : {"nip", "wip"})
            if (const QString r = addressRefusal(QLatin1String(key), parser.value(QLatin1String(key))); !r.isEmpty())
                return refuse(r);
        // vpn-id declares its own port option with its own help text. Asking through kPort still
        // finds it, because the lookup goes by the name "port".
        const QString port = parser.isSet(kPort) ? parser.value(kPort) : QStringLiteral("7788");
        if (const QString r = portRefusal(port); !r.isEmpty())
            return refuse(r);
        // The probe reads these same keys from the answer: nip is tried at the registry's port,
        // wip at the port given here.
        section << QStringLiteral("nip=") + parser.value(QStringLiteral("nip"))
                << QStringLiteral("wip=") + parser.value(QStringLiteral("wip"))
                << QStringLiteral("port=") + port;
        if (parser.isSet(QStringLiteral("key"))) {
            static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
            if (!digits.match(parser.value(QStringLiteral("key"))).hasMatch())
                return refuse(QStringLiteral("客户端密钥只能是数字"));
            section << QStringLiteral("key=") + parser.value(QStringLiteral("key"));
        }
    }
    // The explanations begin with a semicolon, so they remain comments when the whole output is
    // pasted into an INI file.
    out(QStringLiteral("; 账套登记文件中此账套的“地址”（VPN=1）："));
    out(QStringLiteral("地址=") + scrambledId(id));
    out(QStringLiteral("; 会合服务器配置文件（/etc/corvane/rendezvous.ini）中的一节："));
    out(section.join(u'\n'));
    return 0;
}

// What the settlement tells the user, one line each on standard output.
class PrintedMessages : public MessageService {
public:
    // Line breaks become spaces to keep each message on one line; the title is not printed.
    void show(const QString& text, const QString&) override { out(QString(text).replace(u'\n', u' ')); }
    bool ask(const QString& text, const QString& title) override
    {
        // Nobody is there to answer, so each question is shown and taken as yes. Code that asks
        // through this service therefore goes ahead.
        show(text, title);
        return true;
    }
};

int recoverPostings(const QCommandLineParser&)
{
    // With no records waiting, the clock and the message service are left untouched and the exit
    // code is 0.
    if (JournalFile::pending().isEmpty()) {
        out(QStringLiteral("没有待核对的恢复记录（") + JournalFile::folder() + QStringLiteral("）"));
        return 0;
    }
    // The reversals' log rows carry the time of now, as in the function.
    callContext().ClockBase = dateTimeToOleDate(QDateTime::currentDateTime());
    // Base time and tick count are taken together, so both describe the same moment.
    callContext().ClockStartTicks = tickCount();
    PrintedMessages printed;
    // `printed` lives only in this function, so the previous service has to be put back before
    // returning; otherwise the registered pointer would outlive its object.
    MessageService* const previous = setMessageService(&printed);
    const int left = SettleCrossPostings();
    setMessageService(previous);
    // Records that could not be settled are no error in the input, so the exit code is 1. Their
    // folder is named for the user to look into.
    if (left > 0) {
        out(QStringLiteral("仍有 %1 条恢复记录未能核对，留在 ").arg(left) + JournalFile::folder());
        return 1;
    }
    return 0;
}

// Builds the table anew at each call, for the general help and for the dispatch. The order here is
// the order in the help. The texts are literals, so the pointers in a row stay valid however the
// row is copied.
QList<Subcommand> subcommands()
{
    // Kept apart because list, add and change call it before adding their own options, while
    // remove uses it as its whole options function.
    const auto registryOption = [](QCommandLineParser& p) { p.addOption(kRegistry); };
    return {
        {u"create-db", u"在 PostgreSQL 服务器（账套：用户 sa，数据库 vornx，密码为 DatabasePassword 设置）"
                       u"或 SQLite 文件中按随程序提供的表结构建表；已有这些表的数据库不动。",
         u"",
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("sqlite"), QStringLiteral("SQLite 数据库文件（主机数据库）。"),
                          QStringLiteral("FILE")});
             p.addOption(kAddress);
             p.addOption(kPort);
         },
         createDatabase},
        {u"list", u"列出账套登记文件中的账套，逐个测试连接（数据库驱动的时限；经 VPN 的先问会合服务器），"
                  u"每个一行：账套名、地址、端口、VPN、已连接或数据库的错误文字。有账套连不上时退出码为 1。",
         u"",
         [registryOption](QCommandLineParser& p) {
             registryOption(p);
             // The last text is the default, so list reads a valid number of seconds even when
             // --wait is not given.
             p.addOption({QStringLiteral("wait"), QStringLiteral("等待会合服务器回答的秒数，默认 5。"),
                          QStringLiteral("SECONDS"), QStringLiteral("5")});
         },
         listAccountSets},
        {u"add", u"在账套登记文件中加入账套（GBK 编码写入）。", u"NAME",
         [registryOption](QCommandLineParser& p) {
             registryOption(p);
             p.addOptions({kAddress, kPort, kVpnId});
         },
         [](const QCommandLineParser& p) { return editRegistry(p, QStringLiteral("add")); }},
        {u"change", u"修改账套登记文件中的账套：名称、地址、端口或 VPN 编号。", u"NAME",
         [registryOption](QCommandLineParser& p) {
             registryOption(p);
             p.addOptions({kAddress, kPort, kVpnId,
                           {QStringLiteral("name"), QStringLiteral("新的账套名。"), QStringLiteral("NEW")}});
         },
         [](const QCommandLineParser& p) { return editRegistry(p, QStringLiteral("change")); }},
        {u"remove", u"从账套登记文件中删除账套。", u"NAME", registryOption,
         [](const QCommandLineParser& p) { return editRegistry(p, QStringLiteral("remove")); }},
        {u"vpn-id", u"显示经 VPN 连接的账套在登记文件中的“地址”（VPN 编号的加密文本，"
                    u"按 ScramblerKey 设置），以及会合服务器配置文件中回答它的一节。",
         u"ID",
         [](QCommandLineParser& p) {
             // nip and wip are not marked as required here, since --msg replaces them; printVpnId
             // checks the combination.
             p.addOptions({{QStringLiteral("nip"), QStringLiteral("数据库服务器在账套内网中的地址。"),
                            QStringLiteral("ADDRESS")},
                           {QStringLiteral("wip"), QStringLiteral("数据库服务器经 VPN 的地址。"),
                            QStringLiteral("ADDRESS")},
                           {QStringLiteral("port"), QStringLiteral("数据库服务器经 VPN 的端口，默认 7788。"),
                            QStringLiteral("PORT")},
                           {QStringLiteral("key"), QStringLiteral("请求必须带有的客户端密钥（可选）。"),
                            QStringLiteral("KEY")},
                           {QStringLiteral("msg"), QStringLiteral("不给地址，改为回答这段拒绝文字。"),
                            QStringLiteral("TEXT")}});
         },
         printVpnId},
        {u"recover", u"核对数据目录中未完成的跨数据库商品调拨（跨数据库调拨恢复/ 中的恢复记录），"
                     u"与打开跨数据库商品调拨时相同：按记录在两个账套中补记或撤销。每条结果一行；"
                     u"仍未能核对的记录留待下次，退出码为 1。",
         u"", [](QCommandLineParser&) {}, recoverPostings},
    };
}

QString overview()
{
    QString text = QStringLiteral(
        "用法：corvane-admin <子命令> [选项]\n"
        "corvane 的管理工具：账套数据库、账套登记文件与 VPN 编号。\n"
        "数据目录（账套登记文件 ledvane.dll 与 corvane.ini 所在）同 corvane-host；"
        "环境变量 CORVANE_HOST_DIR 可另行指定。\n\n子命令：\n");
    // Names are padded to ten characters so the summaries line up: "create-db" has nine and gets
    // one space, "list" gets six. A name of ten or more would run into its summary.
    for (const Subcommand& c : subcommands())
        text += QStringLiteral("  ") + QString::fromUtf16(c.name).leftJustified(10) +
                QString::fromUtf16(c.summary) + u'\n';
    text += QStringLiteral("\n每个子命令的选项：corvane-admin <子命令> --help\n"
                           "退出码：0 完成；1 没能完成（连不上、已有同名账套或已有表等）；2 输入有误。\n");
    return text;
}

} // namespace
} // namespace corvane

int main(int argc, char* argv[])
{
    using namespace corvane;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-admin"));
    // Has to come before the log is set up, because the log is placed in the folder chosen here.
    chooseHostFolder();
    // Failed connections of list and create-db go to the host folder's log, as the host's do.
    ensureHostLog();
    // Qt's own words of the help texts (用法, 选项) in Chinese, when Qt's translations are there.
    QTranslator qtTexts;
    // If the translation cannot be loaded, nothing is installed and Qt's own words stay in
    // English; the program runs on either way.
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    QStringList arguments = QCoreApplication::arguments();
    // Calling without arguments is bad input, so the help goes to standard error with code 2.
    // Asked for, the same text goes to standard output with code 0.
    if (arguments.size() < 2 || arguments.at(1) == u"--help" || arguments.at(1) == u"-h") {
        std::fputs(overview().toUtf8().constData(), arguments.size() < 2 ? stderr : stdout);
        return arguments.size() < 2 ? 2 : 0;
    }
    const QString name = arguments.at(1);
    for (const Subcommand& c : subcommands()) {
        // The name must match exactly, including case. The loop returns in the first matching row,
        // so reaching its end means that the subcommand is unknown.
        if (name != QString::fromUtf16(c.name))
            continue;
        QCommandLineParser parser;
        parser.setApplicationDescription(QString::fromUtf16(c.summary));
        const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                      QStringLiteral("显示此子命令的说明。"));
        parser.addOption(help);
        c.options(parser);
        if (c.arguments[0] != u'\0')
            parser.addPositionalArgument(QString::fromUtf16(c.arguments), QStringLiteral("账套名或 VPN 编号。"));
        // The parser skips the first entry as the program name. From "corvane-admin add X --port
        // 7788" the list becomes "corvane-admin add", X, --port, 7788, so X is the only positional
        // argument and the subcommand's name is not taken for one.
        arguments.removeAt(1);
        arguments[0] = QStringLiteral("corvane-admin ") + name;
        // parse() only reports failure, where process() would end the program itself, so a wrong
        // option gets the same message form and exit code 2 as other bad input.
        if (!parser.parse(arguments))
            return refuse(parser.errorText());
        // Help is answered before any argument is checked, so "add --help" works without a name.
        if (parser.isSet(help)) {
            std::fputs(parser.helpText().toUtf8().constData(), stdout);
            return 0;
        }
        if (c.arguments[0] == u'\0' && !parser.positionalArguments().isEmpty())
            return refuse(QStringLiteral("多余的参数：") + parser.positionalArguments().join(u' '));
        return c.run(parser);
    }
    return refuse(QStringLiteral("没有这个子命令：") + name + QStringLiteral("（corvane-admin --help 列出子命令）"));
}
