// The text scrambler: Unscramble reads any text without fault, and Scramble then Unscramble gives
// back every text GBK can hold, for any key.
#include "data/texthelpers.h"
#include "tests/fuzz/fuzzinput.h"
#include "platform/text/gbk.h"

#include <QDir>
#include <cstdlib>

namespace {

QByteArray hostDir;

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

void removeHostDir()
{
    QDir(QString::fromLocal8Bit(hostDir)).removeRecursively();
}

} // namespace

// The key completion reads the ScramblerKey setting: from the environment here, with an empty
// host folder so that no corvane.ini of the machine is read and no application object is needed.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QByteArray dir = QDir::tempPath().toLocal8Bit() + "/corvane-fuzz-XXXXXX";
    if (!mkdtemp(dir.data()))
        std::abort();
    hostDir = dir;
    std::atexit(removeHostDir);
    setenv("CORVANE_HOST_DIR", hostDir.constData(), 1);
    setenv("CORVANE_SCRAMBLERKEY", "Fz3kQ8wLp0Xm5Rt7Yb2Nc9Vd4H", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QList<QString> f = fuzz::fields(data, size, 2);
    const QString& key = f[0];
    const QString& text = f[1];

    // As a scrambled text: empty exactly when there is no pair or a pair is not hexadecimal.
    const QString plain = Unscramble(text, key);
    bool hex = text.size() >= 2;
    for (qsizetype i = 0; i < text.size() / 2 * 2; ++i)
        hex = hex && isHex(text[i]);
    FUZZ_CHECK(plain.isEmpty() == !hex, key, text, plain);

    // As a plain text: the scrambled form is upper-case hexadecimal, two digits per GBK byte, and
    // unscrambles to the text again.
    const QByteArray gbk = toGbk(text);
    if (fromGbk(gbk) != text)
        return 0; // not a text GBK can hold
    const QString scrambled = Scramble(text, key);
    FUZZ_CHECK(scrambled.size() == 2 * gbk.size(), key, text, scrambled);
    for (QChar c : scrambled)
        FUZZ_CHECK(isHex(c) && !c.isLower(), key, text, scrambled);
    const QString back = Unscramble(scrambled, key);
    FUZZ_CHECK(back == text, key, text, scrambled, back);
    return 0;
}
