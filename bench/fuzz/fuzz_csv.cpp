// CSV: any bytes split into rows and fields without reading past `length`.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so the sanitizer sees any read past the end.
    std::vector<char> bytes(data, data + size);
    const auto rows = zoru::ParseCsv(bytes.data(), static_cast<unsigned int>(bytes.size()));
    if (rows.empty()) std::abort();
    size_t kept = 0;
    for (const auto& row : rows) {
        if (row.empty()) std::abort();
        for (const auto& field : row) kept += field.size();
        kept += row.size() - 1;  // the commas between fields
    }
    // Fields and separating commas are all taken from the input; line breaks are dropped.
    if (kept > size) std::abort();
    return 0;
}
