#include "report.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <QSemaphore>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include "download.h"
#include "log.h"
#include "sysinfo.h"
#include "text.h"
#include "userdata.h"

namespace {

using boost::property_tree::ptree;
using zoru::Log;

constexpr size_t kBatchSize = 30;
constexpr const char* kSwitchPath = "/game/getSwitchStatus";
constexpr const char* kUploadBoundary = "$$bfgp_myjmbegig$$";

// Batched reports may come from any thread.
std::mutex g_pending_mutex;
ptree g_pending_events;  // an array: children without names

std::string Now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

ptree EventTree(const std::map<std::string, std::string>& event) {
    ptree tree;
    for (const auto& [name, value] : event) tree.put(name, value);
    return tree;
}

std::map<std::string, std::string> StatHeaders() {
    const zoru::SystemInfo* info = zoru::GetSystemInfo();
    return {
        {"MainBoardId", info->cs_product_uuid},
        {"networkType", info->network_type == 1 ? "1" : "2"},
        {"userType", zoru::GetUid() == "0" ? "0" : "1"},
        {"platform", "6"},
        {"cpu", info->cpu},
        {"gpu", info->display_card},
        {"memory", info->available_memory},
        {"caliche", info->available_disk},
        {"mainBoard", info->mainboard_name},
    };
}

// The request of a statistics body; false when the body could not be written.
bool StatRequest(const ptree& body, DownloadRequest& request) {
    const std::string text = zoru::PtreeToString(body);
    if (text.empty()) return false;  // already logged by the writer; an empty report helps no one
    request.url = DL_GetApiBaseUrl() + "/dataReport/logs/biReport";
    request.method = POST;
    request.headers = StatHeaders();
    request.timeout = 30;
    request.retry_count = 1;
    request.log_level = zoru::trace;
    request.body = text;
    request.on_success = [](std::string reply) { zoru::LogReply(zoru::trace, "DL_Stat: {}", reply); };
    request.on_failure = [](std::string error) { Log(zoru::warning, "DL_Stat fail! {}", error); };
    return true;
}

void SendStat(const ptree& body) {
    DownloadRequest request;
    if (StatRequest(body, request)) DL_Request(std::move(request));
}

// The body of one event sent at once.
ptree ImmediateBody(std::map<std::string, std::string>& event) {
    event["optime"] = Now();
    ptree events;
    events.push_back({"", EventTree(event)});
    ptree body;
    body.add_child("data", events);
    return body;
}

// The places of the pages' reports in flight, and the drops: all of them, and those no line has
// told yet. The places are never destroyed: a request's thread may give its place back while an
// exit() runs the destructors.
QSemaphore& g_page_reports = *new QSemaphore(kPageReportsInFlight);
std::atomic<std::uint64_t> g_page_reports_dropped{0};
std::atomic<std::uint64_t> g_page_reports_untold{0};

// A page report's place in the bound, held by the request's callbacks: it is given back when the
// last copy of them goes, that is once the result was delivered or the library dropped it.
struct PageReportSlot {
    PageReportSlot() = default;
    PageReportSlot(const PageReportSlot&) = delete;
    PageReportSlot& operator=(const PageReportSlot&) = delete;
    ~PageReportSlot() {
        g_page_reports.release();
        if (const std::uint64_t untold = g_page_reports_untold.exchange(0))
            zoru::LogFromPage(zoru::warning, "页面事件的上报过多，已丢弃{}个", untold);
    }
};

DownloadRequest SwitchRequest(std::string body) {
    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + kSwitchPath;
    request.method = POST;
    request.timeout = 5;
    request.retry_count = 1;
    request.log_level = zoru::debug;
    request.body = std::move(body);
    return request;
}

}  // namespace

void DL_Stat(std::map<std::string, std::string> event, bool batch) {
    const bool flush = event.empty();
    if (flush && !batch) return;
    ptree body;
    if (!batch) {
        body = ImmediateBody(event);
    } else {
        event["optime"] = Now();
        {
            std::lock_guard<std::mutex> lock(g_pending_mutex);
            if (flush) {
                if (g_pending_events.empty()) return;
            } else {
                g_pending_events.push_back({"", EventTree(event)});
                if (g_pending_events.size() < kBatchSize) return;
            }
            body.add_child("data", g_pending_events);
            g_pending_events.clear();
        }
        body.put("type", "1");
    }
    SendStat(body);  // outside the lock: nothing here waits while the list is held
}

bool DL_PageReport(DownloadRequest request, const char* what) {
    if (!g_page_reports.tryAcquire()) {
        g_page_reports_dropped.fetch_add(1);
        // The first drop while the bound is full is told at once, the others when a place comes
        // free again: one line a burst, within the pages' budget.
        if (g_page_reports_untold.fetch_add(1) == 0)
            zoru::LogFromPage(zoru::warning, "页面事件的上报过多，丢弃{}：已有{}个在途", what,
                              kPageReportsInFlight);
        return false;
    }
    DL_PageReport(std::move(request), std::make_shared<const PageReportSlot>());
    return true;
}

HeldPlace DL_TakePlace(QSemaphore& places) {
    if (!places.tryAcquire()) return nullptr;
    return std::make_shared<QSemaphoreReleaser>(places);
}

void DL_PageReport(DownloadRequest request, HeldPlace place) {
    request.on_success = [place, call = std::move(request.on_success)](std::string reply) {
        if (call) call(std::move(reply));
    };
    request.on_failure = [place, call = std::move(request.on_failure)](std::string error) {
        if (call) call(std::move(error));
    };
    place.reset();  // the callbacks hold it now
    DL_Request(std::move(request));
}

bool DL_PageStat(std::map<std::string, std::string> event) {
    if (event.empty()) return false;
    DownloadRequest request;
    if (!StatRequest(ImmediateBody(event), request)) return false;
    return DL_PageReport(std::move(request), "DL_Stat");
}

bool DL_GetServiceVar(std::string code, std::string& value) {
    ptree body;
    body.put("switchCode", code);
    std::string reply;
    if (!DL_Request(SwitchRequest(zoru::PtreeToString(body)), reply)) {
        Log(zoru::error, "调用/game/getSwitchStatus接口失败！{}，{}", code, reply);
        return false;
    }
    zoru::LogReply(zoru::trace, "{}", reply);
    try {
        ptree root;
        zoru::ReadJsonTree(reply, root);
        if (root.get<std::string>("returnCode") != "000000") return false;
        value = root.get<std::string>("resultData.value");
        return true;
    } catch (const std::exception& e) {
        zoru::LogReply(zoru::error, "GetServiceStringVar: {}, {}, {}", code, reply, e.what());
        return false;
    }
}

bool DL_GetServiceVar(std::string code, int& value) {
    std::string text;
    if (!DL_GetServiceVar(std::move(code), text)) return false;
    try {
        value = boost::lexical_cast<int>(text);
        return true;
    } catch (const std::exception& e) {
        Log(zoru::warning, "{}: {}", "DL_GetServiceVar", e.what());
        return false;
    }
}

bool DL_GetServiceVar(std::vector<std::string> keys, std::map<std::string, std::string>& values) {
    boost::json::array list;
    for (const auto& key : keys) list.emplace_back(key);
    const std::string body = boost::json::serialize(boost::json::object{{"keys", std::move(list)}});
    std::string reply;
    if (!DL_Request(SwitchRequest(body), reply)) {
        Log(zoru::error, "调用/game/getSwitchStatus接口失败！{}，{}", body, reply);
        return false;
    }
    zoru::LogReply(zoru::trace, "{}", reply);
    const boost::json::value root = zoru::ParseJson(reply);
    try {
        if (zoru::GetJsonValue(root, "returnCode", std::string()) != "000000") return false;
        for (const auto& key : keys)
            values[key] = zoru::GetJsonValue(root, "resultData.values." + key, std::string());
        return true;
    } catch (const std::exception& e) {
        zoru::LogReply(zoru::error, "GetServiceStringVar: {}, {}, {}", body, reply, e.what());
        return false;
    }
}

namespace dl::detail {

std::string UploadBoundary(const std::string& log) {
    return BoundaryFor(kUploadBoundary, log);
}

std::string BoundaryFor(const std::string& fixed, const std::string& content) {
    // The fixed boundary keeps the body byte for byte as the service knows it; only content that
    // holds a delimiter line of it gets another one, which the content does not hold anywhere.
    if (content.find("--" + fixed) == std::string::npos) return fixed;
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    for (;;) {
        std::string boundary = fixed + "_";
        for (int i = 0; i < 16; ++i) boundary += kHex[random() % 16];
        if (content.find(boundary) == std::string::npos) return boundary;
    }
}

}  // namespace dl::detail

void DL_UploadLog(std::string log, bool sync) {
    Log(zoru::debug, "begin dlul");
    const std::string boundary = dl::detail::UploadBoundary(log);
    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + "/extend/user/uploadGameErrorLog";
    request.method = POST;
    request.headers = {
        {"Content-Type", "multipart/form-data; boundary=" + boundary},
        {"conversationId", ""},
        {"errorType", "5"},
        {"errorsCode", ""},
        {"gameId", "0"},
        {"invitationCode", ""},
        {"phone", ""},
        {"remark", ""},
    };
    request.timeout = 30;
    request.retry_count = 1;
    request.log_level = zoru::trace;
    request.body = "--" + boundary + "\r\n" +
                   "Content-Disposition: form-data; name=\"zivaDuraDeduru\"; filename=\"script.log\"\r\n" +
                   "Content-Type: application/octet-stream\r\n\r\n" + log + "\r\n--" + boundary + "--\r\n";
    request.on_success = [](std::string) { Log(zoru::debug, "dlul ok."); };
    request.on_failure = [](std::string error) { Log(zoru::error, error); };
    if (sync) {
        std::string ignored;
        DL_Request(std::move(request), ignored);
    } else {
        DL_Request(std::move(request));
    }
}

namespace dl::detail {

int PageReportsInFlight() {
    return kPageReportsInFlight - g_page_reports.available();
}

std::uint64_t DroppedPageReports() {
    return g_page_reports_dropped.load();
}

size_t PendingStatEvents() {
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    return g_pending_events.size();
}

}  // namespace dl::detail
