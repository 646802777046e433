// The shared text helpers: replacing, key lookup, zero trimming and the text scrambler.
#include "data/texthelpers.h"

#include "platform/sys/settings.h"
#include "platform/text/gbk.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane {

namespace {

// A replacement being read back into the text, or the text itself at the bottom.
struct Frame {
    qsizetype next = 0;   // its next character
    qsizetype start = 0;  // the length of the result when it began
    qsizetype lowest = 0; // the lowest position of the result looked at since it began
    QString below;        // the last characters of the result when it began (recent frames only)
};

// How many of the replacements still being read a new one is compared with, and how much of the
// result below each one is kept for it. Only every kCompareEvery-th new one is compared, and
// which ones drifts by one every 64, so a repetition of any period is met before long.
constexpr int kFramesCompared = 16;
constexpr int kCompareEvery = 8;
constexpr qsizetype kContextKept = 64;
// A text that grows beyond this (or beyond 16 times the text and replacement) before the search
// ends is taken as never ending.
constexpr qsizetype kGrowthLimit = qsizetype{1} << 14;

bool compared(qsizetype replaced)
{
    return (replaced + replaced / 64) % kCompareEvery == 0;
}

// Whether the search repeats forever from here: a replacement is about to be read in the same
// state as one still being read, at least as high up and with the same characters below it as
// far down as anything since then has looked. Everything read since then then comes again.
bool repeatsForever(const std::vector<Frame>& frames, const QString& result)
{
    qsizetype lowest = result.size();
    const auto first = static_cast<qsizetype>(frames.size()) - 1;
    for (qsizetype i = first; i >= 1 && i > first - kFramesCompared; --i) {
        const Frame& earlier = frames[static_cast<std::size_t>(i)];
        lowest = std::min(lowest, earlier.lowest);
        if (result.size() < earlier.start)
            continue;
        const qsizetype depth = earlier.start - lowest;
        if (depth <= earlier.below.size() &&
            QStringView(result).last(depth) == QStringView(earlier.below).last(depth))
            return true;
    }
    return false;
}

// Replacing with a search from the start after each replacement, done as one scan: characters
// move from the text to the result one by one, and when the result ends with the pattern, the
// pattern comes off and the replacement is read next, before the rest of the text. The first
// occurrence from the start is always the first one to be complete, so this finds what a search
// from the start finds without moving the rest of the text at each replacement. nullopt when
// that search would never end.
std::optional<QString> replaceSearchingFromTheStart(const QString& text, const QString& pattern,
                                                    const QString& replacement)
{
    const qsizetype n = pattern.size();
    const QChar patternEnd = pattern.back();
    const bool grows = replacement.size() > n;
    const qsizetype limit = std::max(kGrowthLimit, 16 * (text.size() + replacement.size()));
    QString result;
    result.reserve(text.size());
    qsizetype unread = text.size();
    qsizetype replaced = 0;
    // How many of the result's last characters are the text's own, read in a row: once that
    // covers all but one character of the pattern, the next occurrence lies in the text alone.
    qsizetype fromText = n - 1;
    std::vector<Frame> frames{Frame{}};
    for (;;) {
        Frame& frame = frames.back();
        const bool inText = frames.size() == 1;
        const QString& source = inText ? text : replacement;
        if (frame.next == source.size()) {
            if (inText)
                return result;
            const qsizetype lowest = frame.lowest;
            frames.pop_back();
            frames.back().lowest = std::min(frames.back().lowest, lowest);
            if (frames.size() == 1)
                fromText = 0;
            continue;
        }
        if (inText && fromText >= n - 1) {
            // Copy up to the last character of the next occurrence, or the rest of the text.
            const qsizetype found = text.indexOf(pattern, std::max<qsizetype>(0, frame.next - (n - 1)));
            const qsizetype upTo = found < 0 ? text.size() : found + n - 1;
            if (upTo > frame.next) {
                result.append(QStringView(text).sliced(frame.next, upTo - frame.next));
                unread -= upTo - frame.next;
                fromText += upTo - frame.next;
                frame.next = upTo;
                continue;
            }
        }
        const QChar c = source[frame.next++];
        result.append(c);
        --unread;
        if (inText)
            ++fromText;
        if (result.size() < n)
            continue;
        const qsizetype at = result.size() - n;
        frame.lowest = std::min(frame.lowest, at);
        if (c != patternEnd || QStringView(result).sliced(at) != pattern)
            continue;
        result.truncate(at);
        unread += replacement.size();
        if (grows) {
            if (result.size() + unread > limit ||
                (compared(++replaced) && repeatsForever(frames, result)))
                return std::nullopt;
            if (frames.size() > kFramesCompared)
                frames[frames.size() - kFramesCompared].below.clear();
        }
        frames.push_back(Frame{0, at, at, grows ? result.right(kContextKept) : QString()});
    }
}

} // namespace

QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement)
{
    // A replacement equal to the pattern would be found again forever; one pass changes nothing.
    if (pattern.isEmpty() || replacement == pattern || !text.contains(pattern))
        return text;
    if (std::optional<QString> result = replaceSearchingFromTheStart(text, pattern, replacement))
        return *std::move(result);
    // The search from the start would never end: one left-to-right pass instead.
    return QString(text).replace(pattern, replacement);
}

QString ValueOfKey(const QString& text, const QString& key)
{
    const QString marker = key + u'=';
    const qsizetype p = text.indexOf(marker);
    if (p < 0)
        return {};
    const qsizetype start = p + marker.size();
    // Searched from behind the "=": a key that holds a CR LF must not end its own value.
    const qsizetype end = text.indexOf(QLatin1String("\r\n"), start);
    if (end < 0)
        return {};
    return text.mid(start, end - start);
}

QString TrimZeros(const QString& text)
{
    QString result = text;
    for (int pass = 0; pass < 11 && result.contains(u'.'); ++pass) {
        if (result.endsWith(u'0'))
            result.chop(1);
        if (result.endsWith(u'.'))
            result.chop(1);
    }
    return result;
}

namespace {

QByteArray scramblerKey(const QString& key)
{
    QByteArray k = key.toLatin1();
    if (k.size() < 16)
        k += settingValue(setting::ScramblerKey).toLatin1().left(16 - k.size());
    return k.left(16);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString Unscramble(const QString& scrambled, const QString& key)
{
    const QByteArray k = scramblerKey(key);
    if (k.isEmpty())
        return {};
    QByteArray plain;
    for (qsizetype i = 0; i < scrambled.size() / 2; ++i) {
        const int hi = hexDigit(scrambled[2 * i]);
        const int lo = hexDigit(scrambled[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        const int v = hi * 16 + lo;
        plain.append(static_cast<char>((v ^ static_cast<unsigned char>(k[i % k.size()])) & 0xFF));
    }
    return fromGbk(plain);
}

QString Scramble(const QString& plain, const QString& key)
{
    const QByteArray k = scramblerKey(key);
    if (k.isEmpty())
        return {};
    const QByteArray bytes = toGbk(plain);
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto v = static_cast<unsigned char>(bytes[i]) ^ static_cast<unsigned char>(k[i % k.size()]);
        out += QString::number(v, 16).rightJustified(2, u'0').toUpper();
    }
    return out;
}

} // namespace corvane
