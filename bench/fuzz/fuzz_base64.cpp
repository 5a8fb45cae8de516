// Base64: the lenient decoder must take any text; encoding then decoding gives the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = zoru::Base64Decode(input)) {
        // Never more than three bytes per four characters.
        if (decoded->size() > (input.size() + 3) / 4 * 3) std::abort();
    }
    const auto encoded = zoru::Base64Encode(input);
    if (!encoded || encoded->size() % 4 != 0) std::abort();
    const auto back = zoru::Base64Decode(*encoded);
    if (!back || *back != input) std::abort();
    return 0;
}
