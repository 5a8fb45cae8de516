// The older transfers outside the request engine: memory transfers with a status callback, file
// downloads with progress and a process-wide stop request, and the release of returned buffers.
//
// Status callback codes: 0 to 99 progress in percent (text empty), 100 finished (text empty), -1
// failed (text = the reason). 100 or -1 comes exactly once, as the last call.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "download.h"

// Asynchronous memory transfers; the callback runs on the transfer's own thread. On success *data
// receives a malloc'ed buffer (followed by a zero byte that *size does not count) for the caller
// to release with DL_FreeData. data, size and callback may be null or empty.
void DL_Get(std::string url, std::function<void(int, std::string)> callback,
            std::map<std::string, std::string> headers, char** data, size_t* size, bool verbose);
void DL_Post(std::string url, std::function<void(int, std::string)> callback,
             std::map<std::string, std::string> headers, const char* body, size_t body_size, char** data,
             size_t* size, bool verbose);
// The transfers of DL_Get and DL_Post, run on the calling thread; post_thread owns and frees body.
void AsyncDownloadToMemory(std::string url, METHOD method, std::map<std::string, std::string> headers,
                           std::function<void(int, std::string)> callback, char** data, size_t* size,
                           bool verbose);
void post_thread(std::string url, std::function<void(int, std::string)> callback,
                 std::map<std::string, std::string> headers, char* body, size_t body_size, char** data,
                 size_t* size, bool verbose);
// Synchronous; without a header map no header at all is sent.
bool DownloadToMemory(std::string url, char** data, size_t* size, METHOD method,
                      const std::map<std::string, std::string>* headers);

// Downloads into `path`. The file appears only when the download succeeded; a failed or stopped
// download leaves whatever was at `path` before. The asynchronous form delivers every status call
// through the main-thread callback.
void DL_Download(std::string url, std::function<void(int, std::string)> callback, std::string path,
                 int timeout);
bool DL_Download(std::string url, std::string path);
bool DL_DownloadResource(std::string url, std::string path);
void download_to_file_thread(std::string url, std::function<void(int, std::string)> callback,
                             std::string path, int timeout);
void download_resource_thread(std::string url, std::string path,
                              std::function<void(int, std::string)> callback, int timeout);

// Asks the next file download that checks its progress to stop.
void DL_StopDownload();
bool DL_HaveGameDownloading();
void DL_FreeData(void* data);

size_t write_data(void* ptr, size_t size, size_t count, void* stream);
int ProgressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                     curl_off_t ulnow);
int DownloadProgressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                             curl_off_t ulnow);

namespace dl::detail {

// Counts a transfer running on a thread of its own, so DL_Cleanup can stop it and wait for it
// before libcurl's global state goes.
class RunningTransfer {
public:
    RunningTransfer();
    ~RunningTransfer();
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;
};

// How many redirects any transfer follows.
inline constexpr long kMostRedirects = 5;

// The options every transfer outside the request engine shares: URL, time limits, no signals,
// verified TLS over http and https only, a bounded number of redirects, the user agent, failure
// on HTTP errors, the error buffer, connections made close-on-exec.
void SetCommonOptions(CURL* curl, const std::string& url, char* error_buffer, long timeout);
// libcurl's socket hook: every connection is made close-on-exec, so none passes to a child.
int CloseOnExecSocket(void*, curl_socket_t socket, curlsocktype);
// Runs the work on a detached thread of its own, counted as a running transfer; what it throws is
// logged. Throws std::system_error when the thread cannot be started.
void RunDetached(std::function<void()> work);
// True while DL_Cleanup is stopping the running transfers.
bool TransfersStopping();
// libcurl's progress hook for a transfer that reports no progress: aborts it while they stop.
int AbortWhenTransfersStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
// Makes the running transfers, and the file downloads of other threads, abort at their next check.
void AskTransfersToStop();
// The same, then waits for the running transfers (not for one that runs on this very thread).
void StopTransfers();

}  // namespace dl::detail
