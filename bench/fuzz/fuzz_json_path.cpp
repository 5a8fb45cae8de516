// Dotted-path JSON readers and writers on any document and path. The input is the path, a zero
// byte, then the JSON text. The only exception allowed is "not an object".
#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string path = split == std::string::npos ? std::string("a.b") : input.substr(0, split);
    const std::string text = split == std::string::npos ? input : input.substr(split + 1);

    boost::json::value root = zoru::ParseJson(text);
    try {
        (void)zoru::GetJsonValue(root, path, std::string("d"));
        (void)zoru::GetJsonValue(root, path, 7);
        (void)zoru::GetJsonValue(root, path, int64_t{7});
        (void)zoru::GetJsonValue(root, path);
    } catch (const std::invalid_argument&) {
    }
    try {
        zoru::SetJsonValue(root, path, 1);
        // What was just set reads back.
        if (zoru::GetJsonValue(root, path, 0) != 1) std::abort();
        zoru::SetJsonValue(root, path, root);
        (void)boost::json::serialize(root);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
