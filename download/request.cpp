#include <QApplication>
#include <QMessageBox>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "download.h"
#include "excerpt.h"
#include "hosts.h"
#include "log.h"
#include "syncresource.h"
#include "toolparam.h"
#include "transfer.h"
#include "workers.h"

std::string g_config_file = "settings.ini";
bool g_is_64bit_os = true;

namespace {

using zoru::Log;

constexpr size_t kInitialBuffer = 32 * 1024;
constexpr size_t kLargeResponse = 32 * 1024 * 1024;
constexpr auto kRetryPause = std::chrono::milliseconds(500);
using dl::detail::kMostRedirects;

std::atomic<bool> g_dl_initialized{false};

// Installed once at start-up, but read by every worker: guarded so a late replacement is no race.
std::mutex g_callback_mutex;
std::shared_ptr<const MainThreadCallback> g_main_thread_callback;

// Running requests, so DL_Cleanup can stop them and wait before libcurl's global state goes.
std::mutex g_running_mutex;
std::condition_variable g_running_changed;
int g_running = 0;
std::atomic<bool> g_stopping{false};
// Set while DL_Cleanup runs: requests may still finish, but nobody is left to hear of them.
std::atomic<bool> g_closing{false};
thread_local int t_running_here = 0;

class RunningRequest {
public:
    RunningRequest() {
        std::lock_guard<std::mutex> lock(g_running_mutex);
        ++g_running;
    }
    ~RunningRequest() {
        std::lock_guard<std::mutex> lock(g_running_mutex);
        --g_running;
        g_running_changed.notify_all();
    }
    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;
};

std::shared_ptr<const MainThreadCallback> LoadMainThreadCallback() {
    std::lock_guard<std::mutex> lock(g_callback_mutex);
    return g_main_thread_callback;
}

// Waits out the pause before a retry; false when the library is being shut down meanwhile.
bool PauseBeforeRetry() {
    std::unique_lock<std::mutex> lock(g_running_mutex);
    return !g_running_changed.wait_for(lock, kRetryPause, [] { return g_stopping.load(); });
}

int AbortWhenStopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return g_stopping.load() ? 1 : 0;
}

void RunCallback(const std::function<void(std::string)>& callback, const std::string& text) {
    try {
        callback(text);
    } catch (const std::exception& e) {
        Log(zoru::error, "DL_Request回调异常：{}", e.what());
    } catch (...) {
        Log(zoru::error, "DL_Request回调异常");
    }
}

// Hands the text to the record's on_success or on_failure, on the GUI thread when a main-thread
// callback is installed, else at once on this thread.
void Deliver(const DownloadRequest& request, bool success, const std::string& text, int line,
             const std::string& short_url) {
    const auto& callback = success ? request.on_success : request.on_failure;
    if (!callback) return;
    if (g_closing.load()) {
        Log(zoru::debug, "HTTP库正在关闭，不再交付{}的结果", short_url);
        return;
    }
    if (auto main = LoadMainThreadCallback(); main && *main) {
        (*main)([request, success, text] {
            RunCallback(success ? request.on_success : request.on_failure, text);
        });
        return;
    }
    Log(zoru::warning, "没有设置切换到主线程回调，line={}，url={}", line, short_url);
    RunCallback(callback, text);
}

bool IsValid(const DownloadRequest& request) {
    return !request.url.empty() && !(request.method == GET && !request.body.empty()) &&
           request.timeout >= 1 && request.retry_count >= 0;
}

void Complete(DownloadRequest& request) {
    for (auto& [name, value] : dl::detail::DefaultHeaders()) request.headers.emplace(name, value);
    if (request.method == POST && request.body.empty()) request.body = "{}";
}

// The value of `name`="…" (or name=… up to ";") in a header text; empty when absent.
std::string_view HeaderParameter(std::string_view header, std::string_view name) {
    size_t at = 0;
    while ((at = header.find(name, at)) != std::string_view::npos) {
        const bool starts = at == 0 || header[at - 1] == ' ' || header[at - 1] == ';';
        at += name.size();
        if (!starts || at >= header.size() || header[at] != '=') continue;
        std::string_view value = header.substr(at + 1);
        if (value.starts_with('"')) return value.substr(1, value.find('"', 1) - 1);
        return value.substr(0, value.find(';'));
    }
    return {};
}

// A multipart body (an error report carries whole logs) as its size and its parts: the text of a
// form field as a bounded excerpt, a file only by its size, never its content.
std::string MultipartSummary(std::string_view content_type, std::string_view body) {
    constexpr int kMostParts = 8;
    std::string text = "multipart，" + std::to_string(body.size()) + "字节";
    const std::string_view boundary = HeaderParameter(content_type, "boundary");
    if (boundary.empty()) return text;
    const std::string dashes = "--" + std::string(boundary);
    const std::string delimiter = "\r\n" + dashes;
    // Where the text after a delimiter begins; the first one may open the body.
    size_t after = body.starts_with(dashes) ? dashes.size() : std::string_view::npos;
    if (after == std::string_view::npos) {
        const size_t first = body.find(delimiter);
        if (first != std::string_view::npos) after = first + delimiter.size();
    }
    for (int parts = 0; after != std::string_view::npos && !body.substr(after).starts_with("--"); ++parts) {
        const size_t head_begin = body.find("\r\n", after);
        if (head_begin == std::string_view::npos) break;
        const size_t head_end = body.find("\r\n\r\n", head_begin);
        if (head_end == std::string_view::npos) break;
        if (parts == kMostParts) {
            text += "\n\t…";
            break;
        }
        const size_t end = std::min(body.find(delimiter, head_end + 4), body.size());
        const std::string_view head = body.substr(head_begin + 2, head_end - head_begin - 2);
        const std::string_view content = body.substr(head_end + 4, end - head_end - 4);
        text += "\n\t" + zoru::LogExcerpt(HeaderParameter(head, "name"), 64) + ": ";
        if (!HeaderParameter(head, "filename").empty())
            text += "文件，" + std::to_string(content.size()) + "字节";
        else
            text += zoru::LogExcerpt(dl::detail::RedactBody(std::string(content)), 256);
        after = end == body.size() ? std::string_view::npos : end + delimiter.size();
    }
    return text;
}

void LogRequest(const DownloadRequest& request, const std::string& short_url) {
    const auto level = static_cast<zoru::SeverityLevel>(request.log_level);
    if (!zoru::detail::LogEnabled(level)) return;
    std::string text = "DL_Request: " + short_url + "\nheader:\n";
    for (const auto& [name, value] : request.headers)
        text += "\t" + name + "=" + dl::detail::RedactHeader(name, value) + "\n";
    if (request.method == POST) {
        const auto type = request.headers.find("Content-Type");
        if (type != request.headers.end() && type->second.starts_with("multipart/"))
            text += "data: " + MultipartSummary(type->second, request.body) + "\n";
        else if (type == request.headers.end() || type->second != "application/octet-stream")
            text += "data: " + dl::detail::RedactBody(request.body) + "\n";
    }
    Log(level, text);
}

// Validation, completion and the request log, shared by both forms. False for a refused record,
// whose error text is then in `error`. `logged` is the short URL as the log shows it.
bool Prepare(DownloadRequest& request, const std::string& logged, std::string& error) {
    if (!IsValid(request)) {
        Log(zoru::error, "DL_Request：参数错误！{}", logged);
        error = "参数错误！" + dl::detail::ShortUrl(request.url);
        return false;
    }
    Complete(request);
    LogRequest(request, logged);
    return true;
}

bool Perform(CURL* curl, const DownloadRequest& request, std::string& out);

// The attempts of one request, on `curl` (a worker's kept handle) or, without one, each on a
// handle of its own; true when one succeeded. The result is delivered unless the library is shut
// down meanwhile.
bool RetryLoop(const DownloadRequest& request, const std::string& short_url, std::string& out,
               CURL* curl = nullptr) {
    struct Here {
        Here() { ++t_running_here; }
        ~Here() { --t_running_here; }
    } here;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= 1) {
            if (!PauseBeforeRetry()) break;
            Log(zoru::warning, "第{}次重试{}", attempt, short_url);
        }
        std::string text;
        if (curl ? Perform(curl, request, text) : Request(request, text)) {
            out = std::move(text);
            if (g_stopping.load()) break;
            Deliver(request, true, out, __LINE__, short_url);
            return true;
        }
        out = std::move(text);
        if (g_stopping.load()) break;
        if (attempt < request.retry_count) {
            Log(zoru::error, "第{}次失败{}：{}", attempt + 1, short_url, out);
            continue;
        }
        Deliver(request, false, out, __LINE__, short_url);
        return false;
    }
    Log(zoru::warning, "HTTP库已关闭，放弃请求{}", short_url);
    return false;
}

}  // namespace

bool DL_Init(const char* config_file) {
    if (g_dl_initialized.load(std::memory_order_acquire)) return true;
    if (config_file) g_config_file = config_file;
    const CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
    if (code != CURLE_OK) {
        Log(zoru::fatal, "curl_global_init: {}", curl_easy_strerror(code));
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QMessageBox::critical(nullptr, "提示", QString::fromUtf8(curl_easy_strerror(code)));
        // No event loop runs yet, so an exit request would be lost: the caller ends the process.
        return false;
    }
    g_dl_initialized.store(true, std::memory_order_release);
    return true;
}

void DL_Cleanup(std::chrono::milliseconds grace) {
    if (!g_dl_initialized.load(std::memory_order_acquire)) return;
    g_closing.store(true);
    if (grace.count() > 0) {
        // Last words such as the closing statistics still go out when the service answers in time.
        std::unique_lock<std::mutex> lock(g_running_mutex);
        if (!g_running_changed.wait_for(lock, grace, [] { return g_running == t_running_here; }))
            Log(zoru::warning, "HTTP库关闭：{}个请求未在{}毫秒内完成，中止", g_running - t_running_here,
                grace.count());
    }
    // Everything is asked to stop before anything is waited for: the resource-sync worker may be
    // inside a download or a request that only these flags cut short.
    dl::detail::AskSyncResourceToStop();
    dl::detail::AskTransfersToStop();
    {
        std::lock_guard<std::mutex> lock(g_running_mutex);
        g_stopping.store(true);
        g_running_changed.notify_all();
    }
    DL_StopSyncResource();
    dl::detail::StopTransfers();
    {
        // Running transfers abort at their next progress check; wait for them, but never for a
        // request of this very thread (a callback that shuts the library down).
        std::unique_lock<std::mutex> lock(g_running_mutex);
        g_running_changed.wait(lock, [] { return g_running == t_running_here; });
    }
    // Their handles and kept connections go before libcurl's global state does.
    dl::detail::EndWorkers();
    curl_global_cleanup();
    g_stopping.store(false);
    g_closing.store(false);
    g_dl_initialized.store(false, std::memory_order_release);
}

void DL_SetMainThreadCallback(MainThreadCallback callback) {
    auto stored = std::make_shared<const MainThreadCallback>(std::move(callback));
    std::lock_guard<std::mutex> lock(g_callback_mutex);
    g_main_thread_callback = std::move(stored);
}

void DL_Request(DownloadRequest request) {
    const std::string short_url = dl::detail::RedactUrl(dl::detail::ShortUrl(request.url));
    std::string error;
    if (!Prepare(request, short_url, error)) {
        Deliver(request, false, error, __LINE__, short_url);
        return;
    }
    // Counted before a worker takes it, so DL_Cleanup never misses a request about to run.
    auto running = std::make_shared<RunningRequest>();
    auto run = [request, short_url, running](CURL* curl) mutable {
        try {
            // The record goes before the count does, so nothing of it outlives DL_Cleanup.
            DownloadRequest owned = std::move(request);
            std::string out;
            RetryLoop(owned, short_url, out, curl);
        } catch (const std::exception& e) {
            Log(zoru::error, "DL_Request线程异常：{}", e.what());
        } catch (...) {
            Log(zoru::error, "DL_Request线程异常");
        }
        running.reset();
    };
    if (!dl::detail::RunOnWorker(std::move(run), error)) {
        // No thread to be had: the caller hears of it like of any other failure.
        Log(zoru::error, "DL_Request线程启动失败{}：{}", short_url, error);
        Deliver(request, false, error, __LINE__, short_url);
    }
}

bool DL_Request(DownloadRequest request, std::string& out) {
    const std::string short_url = dl::detail::RedactUrl(dl::detail::ShortUrl(request.url));
    if (!Prepare(request, short_url, out)) {
        Deliver(request, false, out, __LINE__, short_url);
        return false;
    }
    RunningRequest running;
    return RetryLoop(request, short_url, out);
}

bool Request(DownloadRequest request, std::string& out) {
    CURL* curl = curl_easy_init();
    const bool ok = Perform(curl, request, out);
    if (curl) curl_easy_cleanup(curl);
    return ok;
}

namespace {

// Scheme, host and port of a URL; empty when it does not parse.
std::string Origin(const char* url) {
    CURLU* parsed = curl_url();
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url, CURLU_GUESS_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = std::string(scheme) + "://" + host + ":" + port;
        for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

// Redirects of a service request stay with the service: before each request of the transfer is
// sent, its URL must have the first one's origin, or the transfer ends there.
class SameOriginRedirects {
public:
    SameOriginRedirects(CURL* curl, const std::string& url) : curl_(curl), origin_(Origin(url.c_str())) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMostRedirects);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, Check);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    }

private:
    static int Check(void* self, char*, char*, int, int) {
        const auto* redirects = static_cast<const SameOriginRedirects*>(self);
        char* url = nullptr;
        curl_easy_getinfo(redirects->curl_, CURLINFO_EFFECTIVE_URL, &url);
        if (url && !redirects->origin_.empty() && Origin(url) == redirects->origin_)
            return CURL_PREREQFUNC_OK;
        Log(zoru::warning, "拒绝跳转到其他主机：{}",
            zoru::LogExcerpt(dl::detail::RedactUrl(url ? url : ""), 256));
        return CURL_PREREQFUNC_ABORT;
    }

    CURL* curl_;
    std::string origin_;
};

// The service's origins in this mode: its API, web pages, passport pages and download host.
bool IsServiceOrigin(const std::string& origin) {
    const bool test = zoru::IsTest();
    const auto at = [](const char* scheme, const char* host, int port) {
        return std::string(scheme) + "://" + host + ":" + std::to_string(port);
    };
    const std::string origins[] = {
        Origin(DL_GetApiBaseUrl().c_str()),
        test ? at("http", zoru::kTestWebHost, zoru::kTestWebPort) : at("https", zoru::kWebHost, 443),
        test ? at("https", zoru::kTestPassportHost, zoru::kTestPassportPort)
             : at("https", zoru::kPassportHost, zoru::kPassportPort),
        test ? at("http", zoru::kTestDownloadHost, zoru::kDownloadPort)
             : at("https", zoru::kDownloadHost, zoru::kDownloadPort),
    };
    return std::find(std::begin(origins), std::end(origins), origin) != std::end(origins);
}

// A plain download: a GET without a body, of an address outside the service, with no secret of
// the caller's in its headers or query. Everything else carries the user's ids, a token or a body
// to the service, and keeps to the service's origin.
bool IsPlainDownload(const DownloadRequest& request) {
    if (request.method == POST || !request.body.empty()) return false;
    if (IsServiceOrigin(Origin(request.url.c_str()))) return false;
    if (dl::detail::RedactUrl(request.url) != request.url) return false;
    const auto defaults = dl::detail::DefaultHeaders();
    for (const auto& [name, value] : request.headers)
        if (!defaults.count(name) && dl::detail::RedactHeader(name, value) != value) return false;
    return true;
}

// The next address of a plain download that was redirected, or empty when the answer was none.
// The hops go out with none of the request's headers: the ids they hold were meant for the host
// the program chose.
std::string NextHop(CURL* curl) {
    long code = 0;
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 300 || code > 399 || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        !location)
        return {};
    return location;
}

// One transfer attempt on a handle with libcurl's defaults, which it leaves with them again and
// with the connection in the handle's cache.
bool Perform(CURL* curl, const DownloadRequest& request, std::string& out) {
    if (!curl) {
        out = "curl_easy_init fail";
        return false;
    }
    MemoryBuffer chunk;
    chunk.data = static_cast<char*>(std::malloc(kInitialBuffer));
    if (!chunk.data) {
        out = "out of memory";
        return false;
    }
    chunk.size = 0;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const bool post = request.method == POST;
    // The hops of a redirected download share the attempt's one time limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout);

    curl_easy_setopt(curl, CURLOPT_POST, post ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeout));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Certificates and host names are verified, and only http and https are spoken, redirects
    // included.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    const bool plain = IsPlainDownload(request);
    std::optional<SameOriginRedirects> redirects;
    if (!plain) redirects.emplace(curl, request.url);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &chunk);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zoru_nubigame/1.0");
    // The progress hook only lets DL_Cleanup stop a transfer that is still running.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenStopping);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    // A kept connection must not pass to the programs this one starts.
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, dl::detail::CloseOnExecSocket);
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }

    curl_slist* header_list = nullptr;
    if (post) {
        if (!request.headers.count("Content-Type"))
            header_list = curl_slist_append(header_list, "Content-Type: application/json;charset=UTF-8");
        header_list = curl_slist_append(header_list,
                                        ("Content-Length: " + std::to_string(request.body.size())).c_str());
    }
    for (const auto& [name, value] : request.headers)
        header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);

    CURLcode code = curl_easy_perform(curl);
    for (int hops = 0; plain && code == CURLE_OK;) {
        const std::string next = NextHop(curl);
        if (next.empty()) break;
        if (++hops > kMostRedirects) {
            code = CURLE_TOO_MANY_REDIRECTS;
            std::snprintf(error_buffer, sizeof error_buffer, "Maximum (%ld) redirects followed",
                          kMostRedirects);
            break;
        }
        const long left_ms = static_cast<long>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left_ms <= 0) {
            code = CURLE_OPERATION_TIMEDOUT;
            std::snprintf(error_buffer, sizeof error_buffer,
                          "Operation timed out after %d s and %d redirects", request.timeout, hops - 1);
            break;
        }
        Log(zoru::debug, "跳转到{}", zoru::LogExcerpt(dl::detail::RedactUrl(next), 256));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left_ms);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, left_ms);
        chunk.size = 0;
        chunk.too_large = false;
        curl_easy_setopt(curl, CURLOPT_URL, next.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        code = curl_easy_perform(curl);
    }
    const bool ok = code == CURLE_OK;
    if (ok) {
        out.assign(chunk.data, chunk.size);
    } else {
        Log(zoru::error, std::string(error_buffer));
        out = curl_easy_strerror(chunk.too_large ? CURLE_FILESIZE_EXCEEDED : code);
    }
    // The handle may be kept: back to the defaults, so nothing of this request stays pointed to;
    // its connection stays open.
    curl_easy_reset(curl);
    curl_slist_free_all(header_list);
    std::free(chunk.data);
    return ok;
}

}  // namespace

size_t WriteMemoryCallback(void* contents, size_t size, size_t count, void* userp) {
    if (!userp) {
        Log(zoru::fatal, "WriteMemoryCallback：参数错误，userp=nullptr");
        return 0;
    }
    auto* buffer = static_cast<MemoryBuffer*>(userp);
    const size_t length = size * count;
    const size_t wanted = buffer->size + length + 1;
    if (wanted > kLargeResponse) {
        // No answer of the service is this large: the transfer ends here, and says so once.
        if (!buffer->too_large) Log(zoru::warning, "WriteMemoryCallback：大于32m");
        buffer->too_large = true;
        return 0;
    }
    auto* grown = static_cast<char*>(std::realloc(buffer->data, wanted));
    if (!grown) {
        Log(zoru::fatal, "not enough memory, realloc failed");
        return 0;
    }
    buffer->data = grown;
    std::memcpy(buffer->data + buffer->size, contents, length);
    buffer->size += length;
    buffer->data[buffer->size] = 0;
    return length;
}

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int TraceHook(zoru::SeverityLevel level, curl_infotype type, const char* data, size_t size) {
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    if (!zoru::detail::LogEnabled(level)) return 0;
    std::string text = dl::detail::RedactHeaderLines(std::string(data, size));
    ReplaceAll(text, "\r\n", "\n");
    if (type == CURLINFO_HEADER_IN) {
        if (const size_t last = text.rfind("\n\n"); last != std::string::npos) text.replace(last, 2, "\n");
        Log(level, "<= {}", text);
    } else {
        ReplaceAll(text, "\n\n", "\n");
        Log(level, "=> {}", text);
    }
    return 0;
}

}  // namespace

int DebugLog(CURL*, curl_infotype type, char* data, size_t size, void*) {
    return TraceHook(zoru::debug, type, data, size);
}

int TraceLog(CURL*, curl_infotype type, char* data, size_t size, void*) {
    return TraceHook(zoru::trace, type, data, size);
}

std::string DL_GetApiBaseUrl() {
    if (zoru::IsTest())
        return std::string("http://") + zoru::kTestApiHost + ":" + std::to_string(zoru::kApiPort);
    return std::string("https://") + zoru::kApiHost + ":" + std::to_string(zoru::kApiPort);
}

DownloadRequest DL_ApiPost(const char* path, std::string body, int timeout, int retry_count) {
    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + path;
    request.method = POST;
    request.body = std::move(body);
    request.timeout = timeout;
    request.log_level = zoru::debug;
    request.retry_count = retry_count;
    return request;
}

namespace dl::detail {

std::string ShortUrl(const std::string& url) {
    const size_t slash = url.find('/', 8);
    return slash == std::string::npos ? url : url.substr(slash);
}

int RunningRequests() {
    std::lock_guard<std::mutex> lock(g_running_mutex);
    return g_running;
}

bool PostToMainThread(std::function<void()> task) {
    const auto main = LoadMainThreadCallback();
    if (!main || !*main) return false;
    (*main)(std::move(task));
    return true;
}

}  // namespace dl::detail
