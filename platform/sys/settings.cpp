// Host directory, settings and ticks.
#include "platform/sys/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <chrono>

namespace corvane {

// Looks up settings by falling through the environment, corvane.ini and the built-in defaults, and
// supplies a tick count whose source can be replaced. settingValue() finds the ini file through
// hostDirectory(), so CORVANE_HOST_DIR also decides which file is read. Each lookup consults the
// sources again, and callers such as rendezvousPort() check the returned text themselves.
QString hostDirectory()
{
    QString dir = qEnvironmentVariable("CORVANE_HOST_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

namespace {

QString defaultValue(const QString& key)
{
    if (key == QLatin1String(setting::DatabasePassword))
        return QStringLiteral("qmzhwp");
    if (key == QLatin1String(setting::AccountSetServer))
        return QStringLiteral("sqlserver");
    if (key == QLatin1String(setting::SqlServerOdbcDriver))
        return QStringLiteral("FreeTDS");
    if (key == QLatin1String(setting::ScramblerKey))
        return QStringLiteral("Kq7vZp2mRx9sLd4wBn6tHc8yJf");
    if (key == QLatin1String(setting::LockTimeout) || key == QLatin1String(setting::StatementTimeout) ||
        key == QLatin1String(setting::KeepAliveTime))
        return QStringLiteral("15");
    if (key == QLatin1String(setting::RendezvousHost))
        return QStringLiteral("localhost");
    if (key == QLatin1String(setting::RendezvousPort))
        return QStringLiteral("13148");
    if (key == QLatin1String(setting::AllowNegativeStock))
        return QStringLiteral("1");
    return {};
}

} // namespace

QString settingValue(const char* key)
{
    const QString name = QLatin1String(key);
    const QByteArray env = "CORVANE_" + QByteArray(key).toUpper();
    // Being set is what counts, not being non-empty: an empty CORVANE_LOCKTIMEOUT gives an empty
    // text, not the default 15.
    if (qEnvironmentVariableIsSet(env.constData()))
        return qEnvironmentVariable(env.constData());
    const QString file = hostDirectory() + QStringLiteral("corvane.ini");
    if (QFile::exists(file)) {
        QSettings ini(file, QSettings::IniFormat);
        const QVariant v = ini.value(name);
        if (v.isValid())
            return v.toString();
    }
    return defaultValue(name);
}

uint16_t rendezvousPort()
{
    constexpr uint16_t kPeersPort = 13148;
    bool ok = false;
    // Parsing alone is not enough: "70000" is a valid uint but out of range, so it gives 13148, as
    // do "0" and "abc".
    const uint port = settingValue(setting::RendezvousPort).trimmed().toUInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : kPeersPort;
}

namespace {

std::function<uint32_t()>& tickSource()
{
    static std::function<uint32_t()> source;
    return source;
}

uint32_t monotonicTicks()
{
    // CLOCK_MONOTONIC counts from boot, like the system's uptime tick count.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast wraps after 2^32 ms, about 49.7 days. Subtract ticks as uint32_t to measure across
    // the wrap: from 4294967290 to 4 is 10 ms.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

int64_t tickCount()
{
    const auto& source = tickSource();
    // Widening from unsigned keeps the result non-negative: 0xFFFFFFFF becomes 4294967295, not -1.
    return static_cast<int64_t>(source ? source() : monotonicTicks());
}

void setTickSource(std::function<uint32_t()> source)
{
    tickSource() = std::move(source);
}

} // namespace corvane
