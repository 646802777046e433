// GBK conversion through iconv, one conversion descriptor per direction and thread.
#include "platform/text/gbk.h"

#include <cerrno>
#include <iconv.h>

namespace corvane {
namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Back to the initial state, after a conversion that stopped part way.
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
    // Converts as much as possible; returns false when stopped at an invalid or
    // incomplete sequence (in then points at it).
    bool convert(const char*& in, size_t& inLeft, QByteArray& out)
    {
        char buffer[4096];
        while (inLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t r = iconv(cd_, const_cast<char**>(&in), &inLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<qsizetype>(dst - buffer));
            if (r == static_cast<size_t>(-1) && errno != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

} // namespace

QString fromGbk(QByteArrayView gbk)
{
    if (gbk.isEmpty())
        return {};
    // One descriptor a thread: opening one costs more than converting a line.
    thread_local Iconv conv("UTF-8", "GBK");
    if (!conv.ok())
        return QString::fromLatin1(gbk);
    conv.reset();
    QByteArray utf8;
    const char* in = gbk.data();
    size_t left = static_cast<size_t>(gbk.size());
    while (!conv.convert(in, left, utf8)) {
        utf8.append("\xEF\xBF\xBD"); // U+FFFD for the byte that does not decode
        ++in;
        --left;
    }
    return QString::fromUtf8(utf8);
}

QByteArray toGbk(const QString& text)
{
    if (text.isEmpty())
        return {};
    thread_local Iconv conv("GBK", "UTF-8");
    const QByteArray utf8 = text.toUtf8();
    if (!conv.ok())
        return text.toLatin1();
    conv.reset();
    QByteArray out;
    const char* in = utf8.constData();
    size_t left = static_cast<size_t>(utf8.size());
    while (!conv.convert(in, left, out)) {
        out.append('?');
        // Skip the whole UTF-8 sequence of the character GBK cannot hold.
        do {
            ++in;
            --left;
        } while (left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
    return out;
}

} // namespace corvane
