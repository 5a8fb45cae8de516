/*
 * Fetches a list of resources from the service and downloads the wanted ones whose stored time
 * differs from the list or whose local file is missing or empty. DL_SyncResource starts a worker
 * thread, which takes the cross-process lock, posts the query, checks the return code and handles
 * the elements in order. What was fetched is remembered in an ini file in the cache folder, under
 * each resource's id, and decides on the next run what can be skipped. One atomic flag carries
 * stop requests to the worker, which looks at it between elements, after a failed download and
 * before a callback.
 */
#include "syncresource.h"

#include <QFile>

#include <boost/json/value.hpp>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "config.h"
#include "download.h"
#include "log.h"
#include "mutex.h"
#include "text.h"
#include "toolparam.h"
#include "transfer.h"

namespace {

namespace fs = std::filesystem;
using zoru::GetJsonValue;
using zoru::Log;

using TextCallback = std::function<void(std::string)>;
using ProgressCallback = std::function<void(int, int)>;

// Written by the caller's thread, read by the worker.
std::atomic<bool> g_need_stop_sync_resource{false};
// Serialises starting, stopping and joining, so one worker runs per process.
std::mutex g_sync_control;
// Keeps the last worker until a start or stop joins it, even when its run has long ended. Touched
// only while g_sync_control is held.
std::optional<std::thread> g_sync_resource_thread;
// Set on worker threads alone, so that a start or stop called from a callback is recognised;
// joining there would make the thread wait for itself.
thread_local bool t_in_sync_worker = false;

std::string CacheFolder() {
    return (fs::path(zoru::GetDataPath()) / "cache").string();
}

std::string ConfigFile() {
    return (fs::path(CacheFolder()) / "config.ini").string();
}

// One file of the data folder whose name holds a backslash; existing installations have it so.
std::string ReplyCopyFile() {
    return (fs::path(zoru::GetDataPath()) / (zoru::IsTest() ? "cache\\data_test.txt" : "cache\\data.txt"))
        .string();
}

bool Stopping() {
    return g_need_stop_sync_resource.load();
}

// Once a stop request is seen no callback is started, so a stopped run ends without on_success or
// on_failure. What a callback throws is logged and dropped, and the run goes on.
template <typename Callback, typename... Args>
void Call(const Callback& callback, const Args&... args) {
    if (!callback || Stopping()) return;
    try {
        callback(args...);
    } catch (const std::exception& e) {
        Log(zoru::error, "同步资源回调异常：{}", e.what());
    } catch (...) {
        Log(zoru::error, "同步资源回调异常");
    }
}

bool IsHttpUrl(const std::string& url) {
    const auto starts = [&](const std::string& scheme) {
        if (url.size() <= scheme.size()) return false;
        for (size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

// Best effort: if the file cannot be opened the reply is not kept and the run continues. Each
// reply replaces the one before.
void WriteReplyCopy(const std::string& reply) {
    // Qt opens it close-on-exec, which a standard stream cannot ask for.
    QFile out(QString::fromStdString(ReplyCopyFile()));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(reply.data(), static_cast<qint64>(reply.size()));
}

// An element that ends as Done raises exactly one of these; one that ends as Stopped raises none.
struct Counters {
    int added = 0;
    int updated = 0;
    int skipped = 0;
    int failed = 0;
};

// Done covers skipped and failed elements too, so one bad entry does not end the run.
enum class Outcome { Done, Stopped };

// One element of the list; Stopped when a stop request ended the run.
Outcome SyncElement(const boost::json::value& element, bool limit_types, Counters& counters) {
    const int64_t id = GetJsonValue(element, "id", int64_t{0});
    const std::string update_time = GetJsonValue(element, "updateTime", std::string());
    const std::string full_path = GetJsonValue(element, "fullPath", std::string());
    const std::string given_path = GetJsonValue(element, "relaPath", std::string());
    const int type = GetJsonValue(element, "type", -1);

    // Without limit_types and outside the single-game edition every type passes, even the fallback
    // -1; otherwise only 5 and 7 do.
    const bool wanted =
        (!limit_types && zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME) || type == 5 || type == 7;
    if (!wanted) {
        ++counters.skipped;
        return Outcome::Done;
    }
    const std::string relative_path = dl::detail::SafeResourcePath(given_path);
    if (relative_path.empty()) {
        // One per entry of the service's list: the replies' budget bounds them.
        zoru::LogReply(zoru::error, "资源路径不在cache目录内，拒绝：{}", zoru::LogExcerpt(given_path, 256));
        ++counters.failed;
        return Outcome::Done;
    }
    if (!IsHttpUrl(full_path)) {
        zoru::LogReply(zoru::error, "资源地址不是http或https，拒绝：{}", zoru::LogExcerpt(full_path, 256));
        ++counters.failed;
        return Outcome::Done;
    }

    // Joining with "/" would drop the cache folder if the right side were absolute, so the path
    // must have gone through SafeResourcePath first.
    const fs::path local = fs::path(CacheFolder()) / relative_path;
    const std::string section = std::to_string(id);
    const std::string stored = zoru::GetIniStr(section + "/timestamp", "0", ConfigFile());
    std::error_code ec;
    // A matching time is not enough: a deleted or empty file is fetched again. When file_size
    // fails it returns the largest value, which passes the size test, so the check of ec has to
    // come last.
    if (stored == update_time && fs::is_regular_file(local, ec) && fs::file_size(local, ec) >= 1 && !ec) {
        ++counters.skipped;
        return Outcome::Done;
    }
    ec.clear();
    fs::create_directories(local.parent_path(), ec);
    if (ec) {
        Log(zoru::warning, "创建{}失败！{}", local.parent_path().string(), ec.message());
        ++counters.failed;
        return Outcome::Done;
    }
    Log(zoru::trace, "开始下载{}，{}", full_path, local.string());
    if (!DL_DownloadResource(full_path, local.string())) {
        // A failed download gets one more try, but not after a stop request, which would otherwise
        // have to wait for a whole second attempt.
        if (Stopping()) {
            Log(zoru::debug, "取消同步资源");
            return Outcome::Stopped;
        }
        if (!DL_DownloadResource(full_path, local.string())) {
            ++counters.failed;
            return Outcome::Done;
        }
    }
    Log(zoru::trace, "下载{}成功", full_path);
    // Written only once the file is in place. A run that breaks off earlier leaves the old time,
    // and the next run fetches the element again.
    zoru::SetIniStr(section + "/timestamp", update_time, ConfigFile());
    zoru::SetIniStr(section + "/relative_path", relative_path, ConfigFile());
    // Uses the time read before the download: the fallback "0" means that none was stored for this
    // id.
    ++(stored == "0" ? counters.added : counters.updated);
    return Outcome::Done;
}

void RunSync(const TextCallback& on_success, const TextCallback& on_failure,
             const ProgressCallback& on_progress, bool limit_types) {
    zoru::SystemMutex lock("SyncResource");  // released when the run ends, however it ends
    if (!lock.try_lock()) {
        Log(zoru::info, "另一个进程正在同步资源");
        Call(on_success, std::string("ok"));
        return;
    }

    boost::property_tree::ptree query;
    query.put("pageSize", 32767);
    query.put("queryTime", 0);
    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + "/extend/game/resPreload";
    request.method = POST;
    request.timeout = 5;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    request.body = zoru::PtreeToString(query);
    // The failure is reported here rather than through the request, so every callback of a run
    // comes on this thread.
    std::string reply;
    if (!DL_Request(request, reply)) {
        if (Stopping()) Log(zoru::debug, "取消同步资源");
        Call(on_failure, reply);
        return;
    }

    // Saved before parsing, so that a reply which cannot be parsed is kept as well.
    WriteReplyCopy(reply);
    const boost::json::value root = zoru::ParseJson(reply);
    const std::string code = GetJsonValue(root, "returnCode", std::string());
    // The fallback is an empty string, so a reply without a code ends here too.
    if (code != "000000") {
        const std::string message = GetJsonValue(root, "message", std::string());
        zoru::LogReply(zoru::error, "同步资源失败！{}，{}", zoru::LogExcerpt(code, 64),
                       zoru::LogExcerpt(message));
        Call(on_failure, message);
        return;
    }

    const int total = GetJsonValue(root, "resultData.total", 0);
    Log(zoru::debug, "共{}个资源", total);
    std::error_code ec;
    fs::create_directories(CacheFolder(), ec);
    if (ec) Log(zoru::warning, "创建cache失败");
    const int64_t query_time = GetJsonValue(root, "resultData.queryTime", int64_t{0});

    Counters counters;
    int index = 0;
    for (const boost::json::value& element : GetJsonValue(root, "resultData.list")) {
        if (Stopping()) {
            Log(zoru::debug, "取消同步资源");
            return;
        }
        // The index counts from 0: three elements with a total of 3 give (0, 3), (1, 3) and (2,
        // 3). The total is the service's own figure and does not bound the loop.
        Call(on_progress, index, total);
        ++index;
        if (SyncElement(element, limit_types, counters) == Outcome::Stopped) return;
    }
    // The overall time moves on only after a run without failures; skipped elements do not hold it
    // back. Its key has no section, unlike the times kept per id.
    if (counters.failed == 0) zoru::SetIniStr("timestamp", std::to_string(query_time), ConfigFile());
    Log(zoru::info, "同步资源完成，{}新增，{}更新，{}跳过，{}失败", counters.added, counters.updated,
        counters.skipped, counters.failed);
    // Also reached when elements failed; their number shows only in the log.
    Call(on_success, std::string("ok"));
}

// Thread entry. The marker is set before any callback can run. Call already swallows what
// callbacks throw, so an exception caught here comes from the run itself and is reported once
// through on_failure.
void Worker(const TextCallback& on_success, const TextCallback& on_failure,
            const ProgressCallback& on_progress, bool limit_types) {
    t_in_sync_worker = true;
    // A broken reply or a failing lock ends the run, never the process.
    try {
        RunSync(on_success, on_failure, on_progress, limit_types);
    } catch (const std::exception& e) {
        Log(zoru::error, "同步资源异常：{}", e.what());
        Call(on_failure, std::string(e.what()));
    } catch (...) {
        Log(zoru::error, "同步资源异常");
        Call(on_failure, std::string("unknown error"));
    }
}

// The caller holds g_sync_control.
void JoinWorker() {
    if (!g_sync_resource_thread) return;
    // A std::thread that is still joinable when destroyed ends the process, so the join has to
    // come before the reset.
    if (g_sync_resource_thread->joinable()) g_sync_resource_thread->join();
    g_sync_resource_thread.reset();
}

}  // namespace

void DL_SyncResource(std::function<void(std::string)> on_success, std::function<void(std::string)> on_failure,
                     std::function<void(int, int)> on_progress, bool limit_types) {
    Log(zoru::debug, "开始同步资源");
    if (t_in_sync_worker) {
        // A callback of the running worker cannot wait for its own run to end.
        Log(zoru::warning, "同步资源进行中，忽略");
        return;
    }
    std::lock_guard<std::mutex> control(g_sync_control);
    g_need_stop_sync_resource.store(false);
    JoinWorker();
    // The thread stores its own copies of the arguments, so the references Worker takes stay valid
    // for the whole run.
    g_sync_resource_thread.emplace(Worker, std::move(on_success), std::move(on_failure),
                                   std::move(on_progress), limit_types);
}

void DL_StopSyncResource() {
    // Set before the mutex is taken: a DL_SyncResource call may hold it while joining a run, and
    // the flag lets that run end sooner.
    g_need_stop_sync_resource.store(true);
    if (t_in_sync_worker) return;  // the run ends at its next check
    std::lock_guard<std::mutex> control(g_sync_control);
    JoinWorker();
}

namespace dl::detail {

// Takes no lock, so it cannot block; the thread is still joined by a later start or stop.
void AskSyncResourceToStop() {
    g_need_stop_sync_resource.store(true);
}

// The checks look at the normalised form, but the text returned is the cut one. "/a/../b.png"
// normalises to "b.png" and comes back as "a/../b.png"; "a/../../b" normalises to "../b" and is
// refused.
std::string SafeResourcePath(const std::string& relative_path) {
    const size_t start = relative_path.find_first_not_of("/\\");
    if (start == std::string::npos) return {};
    const std::string cut = relative_path.substr(start);
    const fs::path normal = fs::path(cut).lexically_normal();
    // In a normalised relative path ".." can remain only at the front, so looking at the first
    // element is enough.
    if (normal.empty() || normal.is_absolute() || normal == "." || *normal.begin() == "..") return {};
    // A name ending in "/" or "." names the folder, not a file in it.
    if (!normal.has_filename() || normal.filename() == "." || normal.filename() == "..") return {};
    return cut;
}

}  // namespace dl::detail
