// The rendezvous server's answer to any request under any configuration: none, one "msg" line,
// or "cmd=ok" and the configured values, each a line of its own; a log line that is one line of
// printable text.
#include "platform/sys/inifile.h"
#include "rendezvous/rendezvousserver.h"
#include "platform/text/gbk.h"
#include "tests/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QList<QString> f = fuzz::fields(data, size, 2);
    const IniFile config = IniFile::fromBytes(toGbk(f[0]));
    const RendezvousAnswer answer = answerRequest(config, toGbk(f[1]));

    const QString reply = fromGbk(answer.reply);
    if (reply.isEmpty()) {
        for (const QChar c : answer.logLine)
            FUZZ_CHECK(c.isPrint(), f[0], f[1], answer.logLine);
        return 0;
    }
    FUZZ_CHECK(reply.endsWith(QLatin1String("\r\n")), f[0], f[1], reply);
    const QStringList lines = reply.chopped(2).split(QStringLiteral("\r\n"));
    if (lines.first().startsWith(QLatin1String("msg="))) {
        FUZZ_CHECK(lines.size() == 1, f[0], f[1], reply);
    } else {
        FUZZ_CHECK(lines.first() == QLatin1String("cmd=ok"), f[0], f[1], reply);
        for (const QString& line : lines.mid(1))
            FUZZ_CHECK(line.startsWith(QLatin1String("nip=")) || line.startsWith(QLatin1String("wip=")) ||
                           line.startsWith(QLatin1String("port=")),
                       f[0], f[1], reply);
    }
    for (const QString& line : lines)
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'), f[0], f[1], reply);
    for (const QChar c : answer.logLine)
        FUZZ_CHECK(c.isPrint(), f[0], f[1], answer.logLine);
    return 0;
}
