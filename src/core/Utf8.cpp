#include "core/Utf8.h"

namespace vtl {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The bytes from `p` on, `n` of them, start a well-formed sequence of the
// returned length; 0 when they do not. Then `part` is the length of the
// longest beginning of a well-formed sequence found there, at least 1.
size_t sequenceAt(const uint8_t* p, size_t n, size_t& part)
{
    part = 1;
    const uint8_t b = p[0];
    if (b < 0x80)
        return 1;
    // The length of the sequence a lead byte starts, and the range its second
    // byte must lie in: the bounds leave out the overlong forms (E0 80..9F,
    // F0 80..8F), the surrogates (ED A0..BF) and what lies above U+10FFFF
    // (F4 90..BF, F5..FF).
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0; // a continuation byte, C0, C1 or F5..FF
    }
    if (n < 2 || p[1] < low || p[1] > high)
        return 0;
    for (part = 2; part < length; ++part)
        if (part >= n || (p[part] & 0xC0) != 0x80)
            return 0;
    return length;
}

// The surrogate (D800..DFFF) that the three bytes from `p` hold, or 0.
uint32_t surrogateAt(const uint8_t* p, size_t n)
{
    if (n < 3 || p[0] != 0xED || p[1] < 0xA0 || p[1] > 0xBF || (p[2] & 0xC0) != 0x80)
        return 0;
    return 0xD000u | uint32_t(p[1] & 0x3F) << 6 | uint32_t(p[2] & 0x3F);
}

} // namespace

bool isWellFormedUtf8(const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    size_t part = 0;
    for (size_t i = 0; i < size;) {
        const size_t length = sequenceAt(p + i, size - i, part);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool repairUtf8(const char* data, size_t size, Utf8Repair what, std::string& out)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    out.clear();
    out.reserve(size);
    size_t part = 0;
    for (size_t i = 0; i < size;) {
        const size_t from = i;
        while (i < size) {
            const size_t length = sequenceAt(p + i, size - i, part);
            if (length == 0)
                break;
            i += length;
        }
        out.append(data + from, i - from);
        if (i >= size)
            break;
        if (const uint32_t high = surrogateAt(p + i, size - i)) {
            const uint32_t low = high < 0xDC00 ? surrogateAt(p + i + 3, size - i - 3) : 0;
            if (low >= 0xDC00) {
                appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
                i += 6;
            } else {
                appendUtf8(out, kReplacement);
                i += 3;
            }
            continue;
        }
        if (what != Utf8Repair::All)
            return false;
        appendUtf8(out, kReplacement);
        i += part;
    }
    return true;
}

} // namespace vtl
