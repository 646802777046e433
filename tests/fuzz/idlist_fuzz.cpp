// The goods picker's ID list on any result text: either nullopt, or IDs that are whole numbers of
// the text's pieces, which written back as "id,id," read as the same list.
#include "data/idlist.h"
#include "tests/fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvane;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<QList<qint64>> ids = ParseIdList(text);
    if (!ids)
        return 0;

    QString body = text;
    if (body.endsWith(u','))
        body.chop(1);
    const QStringList pieces = body.isEmpty() ? QStringList() : body.split(u',');
    FUZZ_CHECK(pieces.size() == ids->size(), text);
    QString written;
    for (qsizetype i = 0; i < ids->size(); ++i) {
        const qint64 id = ids->at(i);
        FUZZ_CHECK(id >= 0, text);
        // The piece is the number's digits, perhaps with leading zeros and blanks around.
        QString digits = pieces[i].trimmed();
        while (digits.size() > 1 && digits.startsWith(u'0'))
            digits.remove(0, 1);
        FUZZ_CHECK(digits == QString::number(id), text, pieces[i]);
        written += QString::number(id) + u',';
    }
    FUZZ_CHECK(ParseIdList(written) == ids, text, written);
    return 0;
}
