// The one allocator of counted texts, shared by the host, the library and the siblings.
#include "platform/text/countedtext.h"

#include "platform/text/gbk.h"

#include <cstdlib>
#include <cstring>

namespace corvane {
namespace {

// Keeps a reference count and a byte length in two int32_t words just before the characters a
// CountedText points at; this function steps back to them. makeCountedText() starts the count at
// 1, and the releaseText() that brings it to zero frees the whole block.
int32_t* header(CountedText text)
{
    return reinterpret_cast<int32_t*>(text) - 2;
}

} // namespace

CountedText makeCountedText(const QByteArray& gbk)
{
    if (gbk.isEmpty())
        return nullptr;
    const auto size = static_cast<std::size_t>(gbk.size());
    // "abc" takes 8 + 3 + 1 = 12 bytes; the stored length, 3, leaves out the terminator.
    auto* block = static_cast<int32_t*>(std::malloc(2 * sizeof(int32_t) + size + 1));
    if (!block)
        throw std::bad_alloc();
    block[0] = 1;
    block[1] = static_cast<int32_t>(size);
    char* text = reinterpret_cast<char*>(block + 2);
    std::memcpy(text, gbk.constData(), size);
    text[size] = '\0';
    return text;
}

CountedText makeCountedText(const QString& text)
{
    return makeCountedText(toGbk(text));
}

CountedText retainText(CountedText text)
{
    // A negative count marks a constant, which may lie in read-only memory and must not be
    // written.
    if (text && header(text)[0] >= 0)
        ++header(text)[0];
    return text;
}

void releaseText(CountedText text)
{
    if (!text || header(text)[0] < 0)
        return;
    if (--header(text)[0] == 0)
        std::free(header(text));
}

// Takes over the caller's reference without raising the count. To assign a slot its own text,
// retain it first, or a count of 1 drops to zero and the slot is left pointing at freed memory.
void assignText(CountedText* slot, CountedText text)
{
    CountedText old = *slot;
    *slot = text;
    releaseText(old);
}

int32_t textLength(CountedText text)
{
    return text ? header(text)[1] : 0;
}

int32_t textRefCount(CountedText text)
{
    return text ? header(text)[0] : 0;
}

QByteArray textBytes(CountedText text)
{
    return text ? QByteArray(text, textLength(text)) : QByteArray();
}

QString textToQString(CountedText text)
{
    return fromGbk(textBytes(text));
}

namespace {
template <typename F>
void forEachText(const TUserInfo& info, F f)
{
    for (CountedText t : {info.UserName, info.Info2, info.Rights, info.Info4, info.Info5,
                          info.Info6, info.Info7, info.Info8, info.Info9})
        f(t);
}
} // namespace

void retainUserTexts(const TUserInfo& info)
{
    forEachText(info, retainText);
}

void releaseUserTexts(const TUserInfo& info)
{
    forEachText(info, releaseText);
}

} // namespace corvane
