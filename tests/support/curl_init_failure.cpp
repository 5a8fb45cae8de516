// Preloaded into a program under test (LD_PRELOAD), makes libcurl's global start fail as it
// would without its TLS or resolver back ends; everything else of libcurl stays real.
#include <curl/curl.h>

extern "C" CURLcode curl_global_init(long /*flags*/) {
    return CURLE_FAILED_INIT;
}
