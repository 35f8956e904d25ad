// libFuzzer target for the JSON reader. Besides never crashing or hanging,
// any text that parses must write a text that parses again. Nine-digit
// numbers may settle on a second pass ("1.11111111e+09" rereads as a whole
// number written "1111111110"), so the second written text must be stable.
#include "core/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool ok = false;
    const vtl::Json value = vtl::Json::parse(text, &ok);
    if (!ok) {
        if (!value.isNull())
            std::abort();
        return 0;
    }
    bool again = false;
    const std::string second = vtl::Json::parse(value.toString(), &again).toString();
    if (!again)
        std::abort();
    bool third = false;
    if (vtl::Json::parse(second, &third).toString() != second || !third)
        std::abort();
    return 0;
}
