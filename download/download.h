// The HTTP library: every call to the service goes through DL_Request, which validates and
// completes the request, logs it, runs it with retries and hands the result to the GUI thread.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "redact.h"

enum METHOD : int32_t { GET = 0, POST = 1 };

struct DownloadRequest {
    std::string url;
    METHOD method = GET;  // 1 POST; any other value is sent as a GET
    std::map<std::string, std::string> headers;
    int32_t timeout = 10;  // seconds, for the whole transfer and for the connect
    std::function<void(std::string)> on_success;
    std::function<void(std::string)> on_failure;
    std::string body;
    uint32_t log_level = 1;  // zoru::SeverityLevel of the request log
    int32_t retry_count = 0;
};

// The response being collected; data is followed by a zero byte that size does not count.
// A response that would pass 32 MiB is not taken: the transfer ends, with too_large set.
struct MemoryBuffer {
    char* data = nullptr;
    size_t size = 0;
    bool too_large = false;
};

// Receives a finished task and runs it on the GUI thread.
using MainThreadCallback = std::function<void(std::function<void()>)>;

extern std::string g_config_file;
extern bool g_is_64bit_os;

// False when libcurl cannot start (after a box that says why): the program then ends with -1.
bool DL_Init(const char* config_file);
// Shuts the library down: requests still running get up to `grace` to finish, then their transfers
// are aborted and waited for. From the first moment on no result is delivered any more.
void DL_Cleanup(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
void DL_SetMainThreadCallback(MainThreadCallback callback);

// Asynchronous: the result reaches only on_success / on_failure.
void DL_Request(DownloadRequest request);
// Synchronous: true with the body in `out`, or false with the error text; the callbacks are
// delivered as well.
bool DL_Request(DownloadRequest request, std::string& out);
// One transfer attempt.
bool Request(DownloadRequest request, std::string& out);

int DebugLog(CURL* handle, curl_infotype type, char* data, size_t size, void* userp);
int TraceLog(CURL* handle, curl_infotype type, char* data, size_t size, void* userp);
size_t WriteMemoryCallback(void* contents, size_t size, size_t count, void* userp);

// The API base URL of the current mode, without a slash at the end.
std::string DL_GetApiBaseUrl();
// A POST of `body` to `path` of the API, logged at debug level; the programs' usual service call.
DownloadRequest DL_ApiPost(const char* path, std::string body, int timeout, int retry_count = 1);

namespace dl::detail {

// The seven headers every request to the service carries, with this moment's values.
std::map<std::string, std::string> DefaultHeaders();
// The part of a URL used to name it in logs and error texts.
std::string ShortUrl(const std::string& url);
// Copies for the log with secret values written as "***" (redact.h).
using zoru::RedactBody;
using zoru::RedactHeader;
using zoru::RedactHeaderLines;
using zoru::RedactUrl;
// The number of requests still running (workers and synchronous calls).
int RunningRequests();
// Hands the task to the installed main-thread callback; false (task not run) when none is installed.
bool PostToMainThread(std::function<void()> task);

}  // namespace dl::detail
