/*
 * Runs HTTP transfers with libcurl, either into a memory buffer or into a temporary file that
 * replaces its target once the download succeeded. DL_Get, DL_Post and the callback form of
 * DL_Download put the work on detached threads through RunDetached, while the forms that return a
 * bool work on the caller's thread. Both ways lead to RunMemoryTransfer or FileDownload, which
 * share one set of curl options. Callbacks get percentages up to 99 and then 100 or -1 as the
 * final report. Two flags stop transfers: one is used up by a single file download, the other
 * aborts transfers through their progress hooks while StopTransfers waits for the running ones to
 * end.
 */
#include "transfer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "log.h"

namespace {

using zoru::Log;
using StatusCallback = std::function<void(int, std::string)>;
using HeaderMap = std::map<std::string, std::string>;

// DownloadHere tells final reports from progress by these two codes alone, so progress must not
// produce either of them.
constexpr int kFinished = 100;
constexpr int kFailed = -1;
// These limits are in seconds. The connect limit runs within the total one: a host that does not
// answer fails a DL_Get after 10 seconds, not after 300.
constexpr long kConnectTimeout = 10;
constexpr long kGetTimeout = 300;
constexpr long kMemoryTimeout = 180;
constexpr int kSyncDownloadTimeout = 180;

// Set by DL_StopDownload on one thread, taken by a download on another.
std::atomic<bool> g_stop_download{false};

// Guards g_transfers, the number of RunningTransfer objects alive; the condition variable tells
// StopTransfers that the number fell.
std::mutex g_transfers_mutex;
std::condition_variable g_transfers_changed;
int g_transfers = 0;
std::atomic<bool> g_transfers_stopping{false};
// The current thread's own share of g_transfers: 1 while RunDetached's work runs on it, otherwise
// 0. It lets StopTransfers be called from a transfer's callback without waiting for that transfer.
thread_local int t_transfers_here = 0;

// Exceptions must end here, because progress reports run inside libcurl's C code, which they may
// not pass through.
void Report(const StatusCallback& callback, int code, const std::string& text) {
    if (!callback) return;
    try {
        callback(code, text);
    } catch (const std::exception& e) {
        Log(zoru::error, "下载回调异常：{}", e.what());
    } catch (...) {
        Log(zoru::error, "下载回调异常");
    }
}

HeaderMap WithDefaults(HeaderMap headers) {
    // The library's values win over the caller's here.
    for (auto& [name, value] : dl::detail::DefaultHeaders()) headers[name] = value;
    return headers;
}

// curl_slist_append copies the text, so the temporary string may go at once. libcurl keeps only a
// pointer to the list, so callers free it after the transfer.
curl_slist* AppendHeaders(curl_slist* list, const HeaderMap& headers) {
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    return list;
}

// The pointers are borrowed: body, progress and headers must outlive RunMemoryTransfer, which
// frees none of them.
struct MemoryTransfer {
    std::string url;
    bool post = false;
    const char* body = nullptr;
    size_t body_size = 0;
    long timeout = kMemoryTimeout;
    bool follow = true;
    const StatusCallback* progress = nullptr;  // null: no progress hook
    bool verbose = false;
    curl_slist* headers = nullptr;
};

// One memory transfer; on success the buffer goes to *data (or is released when data is null).
bool RunMemoryTransfer(const MemoryTransfer& transfer, char** data, size_t* size, std::string& reason) {
    // On failure *data and *size stay untouched and reason is set. On success the receiver of
    // *data owns the buffer and releases it with DL_FreeData.
    CURL* curl = curl_easy_init();
    if (!curl) {
        reason = "curl_easy_init fail";
        return false;
    }
    MemoryBuffer chunk;
    // One byte holding a terminator, so a reply without a body still gives a valid empty string.
    chunk.data = static_cast<char*>(std::malloc(1));
    if (!chunk.data) {
        curl_easy_cleanup(curl);
        reason = "out of memory";
        return false;
    }
    chunk.data[0] = 0;
    char error_buffer[CURL_ERROR_SIZE] = {};

    dl::detail::SetCommonOptions(curl, transfer.url, error_buffer, transfer.timeout);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, transfer.follow ? 1L : 0L);
    if (transfer.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Always a body of our own: without one libcurl would read the request from standard input.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transfer.body ? transfer.body : "");
        // The explicit size lets a body with zero bytes inside go out whole; without it libcurl
        // would measure the body as a string and stop at the first zero.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(transfer.body ? transfer.body_size : 0));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &chunk);
    // An empty callback still gets the hook, since only the pointer is tested. That matters
    // because the hook is also how a stop request aborts the transfer.
    if (transfer.progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<StatusCallback*>(transfer.progress));
    } else {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    }
    if (transfer.verbose) {
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, DebugLog);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.headers);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        // libcurl leaves its buffer empty for some failures; the code still says what went wrong.
        Log(zoru::error, error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
        std::free(chunk.data);
        // When the buffer was marked too large, the caller gets the size limit as the reason,
        // whatever code libcurl returned; the log line above keeps libcurl's own text.
        reason = curl_easy_strerror(chunk.too_large ? CURLE_FILESIZE_EXCEEDED : code);
        return false;
    }
    if (size) *size = chunk.size;
    if (data)
        *data = chunk.data;
    else
        std::free(chunk.data);
    return true;
}

// A file being downloaded: a private temporary file beside the target, renamed over it only when
// the download succeeded.
class PartFile {
public:
    // "/d/a.bin" becomes "/d/a.bin.XXXXXX", and mkostemp overwrites the six letters in place,
    // hence the writable, terminated buffer. Staying in the target's folder keeps the later rename
    // within one file system. On failure file() is null and errno tells why.
    explicit PartFile(const std::string& path) : path_(path) {
        std::vector<char> name(path.begin(), path.end());
        const std::string suffix = ".XXXXXX";
        name.insert(name.end(), suffix.begin(), suffix.end());
        name.push_back(0);
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return;
        temp_ = name.data();
        file_ = ::fdopen(fd, "wb");
        // temp_ is already set at this point, so Discard still removes the file. errno is kept
        // because close may change it.
        if (!file_) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
    ~PartFile() { Discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    FILE* file() const { return file_; }
    // False with errno set when the written data could not be flushed.
    bool Close() {
        if (!file_) return true;
        // fclose flushes the last bytes, so a full disk may show only here. The stream is gone
        // even when it fails, so file_ is cleared either way and a second Close does nothing.
        const int result = std::fclose(file_);
        file_ = nullptr;
        return result == 0;
    }
    // Removes what was written; done before a failure is reported, so no report comes before the
    // file is gone.
    void Discard() {
        // errno survives the cleanup. After a Commit or an earlier Discard temp_ is empty, so the
        // destructor can call this again without deleting anything.
        const int saved = errno;
        Close();
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
        errno = saved;
    }
    // Replaces the target; false with errno set on failure.
    bool Commit() {
        // Closing first means that a file whose last bytes could not be written never replaces the
        // target. On failure temp_ stays set for Discard.
        if (!Close()) return false;
        if (::rename(temp_.c_str(), path_.c_str()) != 0) return false;
        temp_.clear();
        return true;
    }

private:
    std::string path_;
    // Empty when there is nothing to remove: not created, already discarded or already renamed.
    std::string temp_;
    FILE* file_ = nullptr;
};

// Each path sends one final report as its last step, after the temporary file was either renamed
// over the target or removed.
void FileDownload(const std::string& url, const StatusCallback& callback, const std::string& path,
                  int timeout, curl_debug_callback debug) {
    PartFile part(path);
    if (!part.file()) {
        // Copied at once, before another call can change errno.
        const std::string reason = std::strerror(errno);
        part.Discard();
        Report(callback, kFailed, reason);
        return;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        part.Discard();
        Report(callback, kFailed, "curl_easy_init fail");
        return;
    }
    char error_buffer[CURL_ERROR_SIZE] = {};
    dl::detail::SetCommonOptions(curl, url, error_buffer, timeout);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, part.file());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, DownloadProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<StatusCallback*>(&callback));
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, debug);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_slist* headers = AppendHeaders(nullptr, WithDefaults({}));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // The status has to be read before the cleanup, which frees the handle.
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    if (code != CURLE_OK) {
        Log(zoru::error, std::string(error_buffer));
        part.Discard();
        Report(callback, kFailed, curl_easy_strerror(code));
        return;
    }
    // CURLOPT_FAILONERROR already turns 400 and above into an error code. This catches the rest: a
    // 302, which is not followed here, fails with the text "302", and a 204 fails too.
    if (status != 200) {
        Log(zoru::error, "http {}", status);
        part.Discard();
        Report(callback, kFailed, std::to_string(status));
        return;
    }
    if (!part.Commit()) {
        const std::string reason = std::strerror(errno);
        part.Discard();
        Log(zoru::error, "保存{}失败：{}", path, reason);
        Report(callback, kFailed, reason);
        return;
    }
    Report(callback, kFinished, {});
}

// Runs a file download on this thread and keeps only its final report.
bool DownloadHere(const std::string& url, const std::string& path, bool resource, std::string& reason) {
    // Drops a stop request left from earlier, which would otherwise end this download at its first
    // progress call.
    g_stop_download.store(false);
    // Starts as failed, so a run that ends without a final report does not count as a success.
    int final_code = kFailed;
    // Capturing by reference works because the download runs on this thread and is over before the
    // function returns.
    StatusCallback keep_final = [&](int code, std::string text) {
        if (code != kFinished && code != kFailed) return;
        final_code = code;
        reason = std::move(text);
    };
    if (resource)
        download_resource_thread(url, path, keep_final, kSyncDownloadTimeout);
    else
        download_to_file_thread(url, keep_final, path, kSyncDownloadTimeout);
    return final_code == kFinished;
}

int ReportProgress(void* clientp, curl_off_t total, curl_off_t now) {
    const auto* callback = static_cast<const StatusCallback*>(clientp);
    // A total below 1 means that libcurl does not know the size, so there is no percentage to
    // give.
    if (!callback || !*callback || total < 1) return 0;
    int percent = static_cast<int>(static_cast<double>(now) / static_cast<double>(total) * 100.0);
    // 512 of 2048 bytes give 25, and 2048 of 2048 give 99 rather than 100, because the transfer
    // may still fail after its last byte.
    if (percent >= 99) percent = 99;
    const StatusCallback copy = *callback;
    Report(copy, percent, {});
    return 0;
}

}  // namespace

void DL_Get(std::string url, std::function<void(int, std::string)> callback,
            std::map<std::string, std::string> headers, char** data, size_t* size, bool verbose) {
    // The text, headers and callback are copied into the thread, but data and size are copied only
    // as pointers: what they point to must stay valid until the final report. On success both are
    // filled before that report.
    dl::detail::RunDetached([=] { AsyncDownloadToMemory(url, GET, headers, callback, data, size, verbose); });
}

void DL_Post(std::string url, std::function<void(int, std::string)> callback,
             std::map<std::string, std::string> headers, const char* body, size_t body_size, char** data,
             size_t* size, bool verbose) {
    if (!body) body_size = 0;
    // The thread works on this copy, so the caller may release its body once DL_Post returns. At
    // least one byte is asked for, because malloc(0) may return null and would look like a lack of
    // memory.
    char* copy = static_cast<char*>(std::malloc(body_size ? body_size : 1));
    if (!copy) {
        Log(zoru::fatal, "not enough memory, malloc failed");
        Report(callback, kFailed, "out of memory");
        return;
    }
    if (body_size) std::memcpy(copy, body, body_size);
    try {
        dl::detail::RunDetached(
            [=] { post_thread(url, callback, headers, copy, body_size, data, size, verbose); });
    } catch (...) {
        // No thread was started, so post_thread will not free the copy.
        std::free(copy);
        throw;
    }
}

// Works on the calling thread and returns after the final report; DL_Get is what moves it to a
// thread of its own. With POST it sends an empty body.
void AsyncDownloadToMemory(std::string url, METHOD method, std::map<std::string, std::string> headers,
                           std::function<void(int, std::string)> callback, char** data, size_t* size,
                           bool verbose) {
    curl_slist* lines = AppendHeaders(nullptr, WithDefaults(std::move(headers)));
    MemoryTransfer transfer;
    transfer.url = url;
    transfer.post = method == POST;
    transfer.timeout = kGetTimeout;
    transfer.progress = &callback;
    transfer.verbose = verbose;
    transfer.headers = lines;
    std::string reason;
    const bool ok = RunMemoryTransfer(transfer, data, size, reason);
    curl_slist_free_all(lines);
    Report(callback, ok ? kFinished : kFailed, ok ? std::string() : reason);
}

// Takes over body, which must come from malloc, and frees it after the transfer, when libcurl no
// longer reads from it.
void post_thread(std::string url, std::function<void(int, std::string)> callback,
                 std::map<std::string, std::string> headers, char* body, size_t body_size, char** data,
                 size_t* size, bool verbose) {
    curl_slist* lines = nullptr;
    // JSON is only the fallback for callers that give no Content-Type. The lookup has to come
    // before headers is moved from below.
    if (!headers.count("Content-Type"))
        lines = curl_slist_append(lines, "Content-Type: application/json;charset=UTF-8");
    lines = curl_slist_append(lines, ("Content-Length: " + std::to_string(body_size)).c_str());
    lines = AppendHeaders(lines, WithDefaults(std::move(headers)));
    MemoryTransfer transfer;
    transfer.url = url;
    transfer.post = true;
    transfer.body = body;
    transfer.body_size = body_size;
    transfer.follow = false;
    transfer.progress = &callback;
    transfer.verbose = verbose;
    transfer.headers = lines;
    std::string reason;
    const bool ok = RunMemoryTransfer(transfer, data, size, reason);
    curl_slist_free_all(lines);
    std::free(body);
    Report(callback, ok ? kFinished : kFailed, ok ? std::string() : reason);
}

bool DownloadToMemory(std::string url, char** data, size_t* size, METHOD method,
                      const std::map<std::string, std::string>* headers) {
    // Null headers leave out the library's defaults as well, while an empty map still brings them.
    curl_slist* lines = headers ? AppendHeaders(nullptr, WithDefaults(*headers)) : nullptr;
    MemoryTransfer transfer;
    transfer.url = url;
    transfer.post = method == POST;
    transfer.headers = lines;
    std::string reason;
    const bool ok = RunMemoryTransfer(transfer, data, size, reason);
    curl_slist_free_all(lines);
    return ok;
}

void DL_Download(std::string url, std::function<void(int, std::string)> callback, std::string path,
                 int timeout) {
    // Cleared on the caller's thread before the download's thread starts, so a DL_StopDownload
    // made right after this call returns is not wiped out.
    g_stop_download.store(false);
    StatusCallback deliver;
    if (callback) {
        // Progress and final reports alike go to the main thread. If PostToMainThread returns
        // false, the report runs on the download's own thread instead of being lost. Without a
        // callback deliver stays empty and Report skips it.
        deliver = [callback](int code, std::string text) {
            if (dl::detail::PostToMainThread([callback, code, text] { Report(callback, code, text); }))
                return;
            Log(zoru::warning, "没有设置切换到主线程回调，{}", __LINE__);
            Report(callback, code, text);
        };
    }
    dl::detail::RunDetached([=] { download_to_file_thread(url, deliver, path, timeout); });
}

bool DL_Download(std::string url, std::string path) {
    std::string reason;
    if (DownloadHere(url, path, false, reason)) return true;
    Log(zoru::error, "DL_Download: {}", reason);
    return false;
}

bool DL_DownloadResource(std::string url, std::string path) {
    std::string reason;
    if (DownloadHere(url, path, true, reason)) return true;
    Log(zoru::error, "下载{}失败！{}", url, reason);
    return false;
}

void download_to_file_thread(std::string url, std::function<void(int, std::string)> callback,
                             std::string path, int timeout) {
    FileDownload(url, callback, path, timeout, DebugLog);
}

// Differs from download_to_file_thread only in its debug function, TraceLog instead of DebugLog.
void download_resource_thread(std::string url, std::string path,
                              std::function<void(int, std::string)> callback, int timeout) {
    FileDownload(url, callback, path, timeout, TraceLog);
}

// Reaches file downloads only, at their next progress call; memory transfers do not look at this
// flag. The next download to start clears a request that nobody took.
void DL_StopDownload() {
    g_stop_download.store(true);
}

bool DL_HaveGameDownloading() {
    return false;
}

// The buffers handed out through data come from malloc, so they need free and not delete. Null is
// allowed.
void DL_FreeData(void* data) {
    std::free(data);
}

// libcurl passes a size of 1, so the count of items is the count of bytes. A short count makes
// libcurl end the transfer with a write error, so a full disk fails the download.
size_t write_data(void* ptr, size_t size, size_t count, void* stream) {
    return std::fwrite(ptr, size, count, static_cast<FILE*>(stream));
}

// A result other than 0 makes libcurl abort, and the transfer then takes the ordinary failure path
// with its report.
int ProgressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    ReportProgress(clientp, dltotal, dlnow);
    return dl::detail::TransfersStopping() ? 1 : 0;
}

int DownloadProgressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    ReportProgress(clientp, dltotal, dlnow);
    // Tested first, so that a general stop does not use up a request meant for a single download.
    if (dl::detail::TransfersStopping()) return 1;
    // One request stops one download: the download that obeys it takes it back.
    return g_stop_download.exchange(false) ? 1 : 0;
}

namespace dl::detail {

RunningTransfer::RunningTransfer() {
    std::lock_guard<std::mutex> lock(g_transfers_mutex);
    ++g_transfers;
}

// Wakes every waiter, since each StopTransfers call compares the number with its own thread's
// share.
RunningTransfer::~RunningTransfer() {
    std::lock_guard<std::mutex> lock(g_transfers_mutex);
    --g_transfers;
    g_transfers_changed.notify_all();
}

// libcurl copies the url but keeps error_buffer as a pointer, so the buffer must live until the
// handle is cleaned up. The timeout is in seconds and covers the whole transfer.
void SetCommonOptions(CURL* curl, const std::string& url, char* error_buffer, long timeout) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
    // Keeps libcurl from using signals for its timeouts; they act on the whole process and would
    // disturb other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Certificates and host names are verified, and only http and https are spoken, redirects
    // included.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host that was asked for.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMostRedirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zoru_nubigame/1.0");
    // A status of 400 or above ends the transfer as an error, so the body of an error page is not
    // taken for the data.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, CloseOnExecSocket);
}

// Called by libcurl when the socket was just created and is not yet connected, so a program
// started in a child process does not inherit the connection.
int CloseOnExecSocket(void*, curl_socket_t socket, curlsocktype) {
    zoru::SetCloseOnExec(socket);
    return CURL_SOCKOPT_OK;
}

void RunDetached(std::function<void()> work) {
    // Counted before the thread starts, so DL_Cleanup never misses a transfer about to run.
    auto running = std::make_shared<RunningTransfer>();
    // If the thread cannot be started the exception reaches the caller, and destroying running
    // takes the count back.
    std::thread([work = std::move(work), running]() mutable {
        ++t_transfers_here;
        // Nothing a transfer throws may end the process.
        try {
            work();
        } catch (const std::exception& e) {
            Log(zoru::error, "下载线程异常：{}", e.what());
        } catch (...) {
            Log(zoru::error, "下载线程异常");
        }
        --t_transfers_here;
        // The last act of the thread. The count falls once RunDetached's own copy is gone as well.
        running.reset();
    }).detach();
}

bool TransfersStopping() {
    return g_transfers_stopping.load();
}

int AbortWhenTransfersStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return TransfersStopping() ? 1 : 0;
}

// The flag stays set, and transfers keep aborting, until a StopTransfers call has waited for them
// and clears it.
void AskTransfersToStop() {
    g_transfers_stopping.store(true);
}

void StopTransfers() {
    std::unique_lock<std::mutex> lock(g_transfers_mutex);
    g_transfers_stopping.store(true);
    // Called from outside, this waits for 0. Called from a callback of one of three running
    // transfers, it waits for the number to fall from 3 to 1, the caller's own. Waiting releases
    // the mutex, without which no transfer could count itself out. The flag is cleared only
    // afterwards, so that later transfers can run.
    g_transfers_changed.wait(lock, [] { return g_transfers == t_transfers_here; });
    g_transfers_stopping.store(false);
}

}  // namespace dl::detail
