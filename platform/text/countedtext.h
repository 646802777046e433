// Counted texts: making, retaining and releasing the reference-counted GBK texts of the contract.
#pragma once

#include "include/corvane/contract.h"

#include <QByteArray>
#include <QString>

namespace corvane {

// Makes a new text with reference count 1 from GBK bytes; empty bytes give nullptr.
CountedText makeCountedText(const QByteArray& gbk);
// Makes a new text from a QString, converted to GBK.
CountedText makeCountedText(const QString& text);
// Raises the reference count (constants and nullptr are left as they are); returns the text.
CountedText retainText(CountedText text);
// Lowers the reference count and frees the text when it reaches zero.
void releaseText(CountedText text);
// Releases *slot and stores the new text in it (already owned by the caller).
void assignText(CountedText* slot, CountedText text);

int32_t textLength(CountedText text);
int32_t textRefCount(CountedText text);
QByteArray textBytes(CountedText text);
QString textToQString(CountedText text);

// Retains or releases the nine texts of a user record.
void retainUserTexts(const TUserInfo& info);
void releaseUserTexts(const TUserInfo& info);

// A constant counted text (reference count -1) in static storage, for literals:
//   static constexpr ConstantText<4> kText("abc");  kText.text()
template <std::size_t N>
struct ConstantText {
    int32_t refCount = -1;
    int32_t length = N - 1;
    char data[N];
    constexpr explicit ConstantText(const char (&s)[N]) : data{}
    {
        for (std::size_t i = 0; i < N; ++i)
            data[i] = s[i];
    }
    CountedText text() const { return const_cast<char*>(data); }
};

} // namespace corvane
