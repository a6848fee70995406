/*
 * Converts between a QString's UTF-16 text and a file name's raw bytes so that bytes which do not
 * decode survive the trip. Decoding tests for a strict UTF-8 sequence at the current position and
 * turns a byte that begins none into a lone low surrogate; encoding turns such a surrogate back
 * into one byte. The test has to be strict: a sequence accepted loosely would be written back as
 * different bytes.
 */
#include "deletion/path_bytes.h"

namespace songsieve {

namespace {

void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// The length of the valid UTF-8 sequence at `at` (shortest form, no surrogates, at most U+10FFFF)
// and its code point; 0 when the bytes there do not begin one.
int validSequence(const unsigned char* s, qsizetype left, char32_t* cp)
{
    const unsigned char b0 = s[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    int length;
    char32_t value;
    char32_t least;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, value = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, value = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, value = b0 & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (s[k] & 0x3F);
    }
    // Lead and continuation bytes can look right and still give a forbidden value: E0 80 80 gives
    // 0, below 0x800, and ED A0 80 gives the surrogate 0xD800. With 0 returned, the caller keeps
    // such bytes one by one.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return length;
}

} // namespace

QByteArray pathBytes(const QString& path)
{
    QByteArray out;
    out.reserve(path.size());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = path[i].unicode();
        char32_t cp = c;
        // A proper pair is tried first, so that its low half is not mistaken for a held byte: D83D
        // DC80 is the one character U+1F480, not a stray surrogate and the byte 0x80.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(path[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(c, path[i + 1].unicode());
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out.append(char(c - 0xDC00));
            continue;
        } else if (QChar::isSurrogate(c)) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

QString pathFromBytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int length = validSequence(s + i, n - i, &cp);
        if (length == 0) {
            // One byte is consumed and decoding tries again at the next. A byte that fails is at
            // least 0x80, since smaller ones are valid by themselves, so the result stays within
            // U+DC80..U+DCFF: 0xFF becomes U+DCFF.
            out.append(QChar(char16_t(0xDC00 + s[i])));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += length;
    }
    return out;
}

} // namespace songsieve
