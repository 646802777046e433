// The GBK decoder on any bytes, and the encoder on what it decodes: decoding never fails, keeps
// ASCII as it is, and a text decoded without a replacement character encodes to the same bytes.
#include "tests/fuzz/fuzzinput.h"
#include "platform/text/gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QByteArrayView in = fuzz::bytes(data, size);
    const QString text = fromGbk(in);
    const QString inLatin1 = QString::fromLatin1(in);

    FUZZ_CHECK(in.isEmpty() == text.isEmpty(), inLatin1, text);
    // One character at most per byte, at least one per two bytes.
    FUZZ_CHECK(text.size() <= in.size() && 2 * text.size() >= in.size(), inLatin1, text);
    bool ascii = true;
    for (char c : in)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        FUZZ_CHECK(text == inLatin1, inLatin1, text);

    const QByteArray again = toGbk(text);
    if (!text.contains(QChar::ReplacementCharacter))
        FUZZ_CHECK(again == in, inLatin1, text, QString::fromLatin1(again));
    // Decoding what was encoded gives the text back, with '?' for what GBK cannot hold.
    const QString back = fromGbk(again);
    FUZZ_CHECK(back.size() == text.size(), inLatin1, text, back);
    for (qsizetype i = 0; i < text.size(); ++i)
        FUZZ_CHECK(back[i] == text[i] || (text[i] == QChar::ReplacementCharacter && back[i] == u'?'),
                   inLatin1, text, back);
    return 0;
}
