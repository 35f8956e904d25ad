#include "core/Utf8.h"

#include <cstdint>

namespace vtl {

bool isWellFormedUtf8(const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size;) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The length of the sequence a lead byte starts, and the range its
        // second byte must lie in: the bounds leave out the overlong forms
        // (E0 80..9F, F0 80..8F), the surrogates (ED A0..BF) and what lies
        // above U+10FFFF (F4 90..BF, F5..FF).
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
            return false; // a continuation byte, C0, C1 or F5..FF
        }
        if (size - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace vtl
