// Download status for the store page and the start and end reports of a game download. The page
// receives each notice's JSON text as one string literal, so a downloader's code cannot leave it.
#include "download_status.h"

#include <QPointer>
#include <QWebEnginePage>

#include <boost/json.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <mutex>
#include <stdexcept>

#include "download.h"
#include "log.h"
#include "mainwindow.h"
#include "mychannel.h"
#include "mywebengineview.h"
#include "mainthread.h"
#include "text.h"
#include "toolparam.h"
#include "trust.h"
#include "userdata.h"

namespace {

constexpr uint64_t kUnknownRemaining = 86400;
constexpr int kFinished = 100;
constexpr int kDownloadVelocity = 3;

enum NoticeType { kStarted = 1, kFigures = 2, kCompleted = 3, kDone = 4 };

QString Number(uint64_t value) {
    return QString::number(value);
}

// A page function called with one JSON text.
QString PageCall(const char* function, const QString& json) {
    return QString(function) + "(" + webshell::JsString(json) + ")";
}

// The downloader's code as a JSON string.
QString CodeValue(const std::string& code) {
    return webshell::JsString(QString::fromStdString(code));
}

// A text member the reply must have.
std::string RequiredText(const boost::json::value& reply, const char* key) {
    const boost::json::value* value = reply.as_object().if_contains(key);
    if (!value || !value->is_string()) throw std::runtime_error(std::string("应答缺少") + key);
    return std::string(value->get_string());
}

// The text of the reply's resultData: a text as it is, a number as its digits, else empty.
std::string ResultText(const boost::json::value& reply) {
    const boost::json::value* value = reply.as_object().if_contains("resultData");
    if (!value) return {};
    if (value->is_string()) return std::string(value->get_string());
    if (value->is_int64()) return std::to_string(value->get_int64());
    if (value->is_uint64()) return std::to_string(value->get_uint64());
    if (value->is_double()) return QString::number(value->get_double(), 'g', 17).toStdString();
    return {};
}

}  // namespace

namespace download_status {

uint64_t RemainingSeconds(const DownloadGameStatus& status) {
    if (status.speed <= 0) return kUnknownRemaining;
    // Sizes reported past the total mean nothing is left.
    if (status.completeSize >= status.totalSize) return 0;
    return (status.totalSize - status.completeSize) / static_cast<uint64_t>(status.speed);
}

QString PageScript(const DownloadGameStatus& status) {
    switch (status.noticeType) {
        case kStarted:
        case kCompleted:
            return PageCall("updateDownloadStatus",
                            QString(R"({ "gameId": %1, "status": %2, "progress": %3 })")
                                .arg(status.gameId)
                                .arg(status.noticeType == kStarted ? 0 : 1)
                                .arg(status.progress));
        case kFigures:
            return PageCall("getDownloadInfo",
                            QString(R"({ "gameId": %1, "completeSize": %2, "totalSize": %3, "speed": %4, )"
                                    R"("remainingTime": %5, "code": %6 })")
                                .arg(QString::number(status.gameId), Number(status.completeSize),
                                     Number(status.totalSize), QString::number(status.speed),
                                     Number(RemainingSeconds(status)), CodeValue(status.code)));
        case kDone:
            return PageCall("downloadDone",
                            QString(R"({ "gameId": %1, "gameSpace": %2, "needSpace": %3, "code": %4 })")
                                .arg(QString::number(status.gameId), Number(status.gameSpace),
                                     Number(status.needSpace), CodeValue(status.code)));
        default:
            return {};
    }
}

}  // namespace download_status

void OnDownloadGameCallback(DownloadGameStatus status) {
    const QString script = download_status::PageScript(status);
    if (script.isEmpty()) return;
    if (status.noticeType == kDone) zoru::Log(zoru::debug, script.toUtf8().toStdString());
    if (status.noticeType == kFigures && status.speed > 0 && status.progress == kFinished) {
        // The report goes from the GUI thread like every speed report, before this notice's call.
        zoru::PostToMainThread([uid = zoru::GetUid(), game_id = status.gameId, speed = status.speed] {
            if (g_main_window)
                g_main_window->ReportSpeed(kDownloadVelocity, uid, game_id, "", "", speed, 0, 0);
        });
    }
    zoru::PostToMainThread([script] {
        if (g_main_window && g_main_window->view()) g_main_window->view()->web_page()->runJavaScript(script);
    });
}

// ---- start and end reports of a game download

void MyChannel::StatGameLog(bool start, int game_id) {
    boost::property_tree::ptree body;
    body.put("gameId", game_id);
    body.put("operateType", start ? "01" : "02");
    if (!start) {
        std::lock_guard<std::mutex> lock(download_report_mutex);
        const auto it = download_report_ids.find(game_id);
        body.put("cid", it != download_report_ids.end() ? it->second : std::string());
    }
    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + "/report/downloadGameReport";
    request.method = POST;
    request.body = zoru::PtreeToString(body);
    request.timeout = 30;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    // The bridge goes with its page; a late reply then has no table to fill.
    QPointer<MyChannel> self(this);
    request.on_success = [self, start, game_id](std::string reply) {
        if (self) self->StatGameLogCallback(true, start, game_id, reply);
    };
    request.on_failure = [self, start, game_id](std::string error) {
        if (self) self->StatGameLogCallback(false, start, game_id, error);
    };
    DL_Request(std::move(request));
}

void MyChannel::StatGameLogCallback(bool success, bool start, int game_id, std::string text) {
    if (!success) {
        zoru::Log(zoru::error, "downloadGameReport接口调用失败！{}", text);
        return;
    }
    zoru::LogReply(zoru::debug, "{}", text);
    try {
        const boost::json::value reply = zoru::ParseJson(text);
        if (!reply.is_object()) throw std::runtime_error("应答不是JSON对象");
        const std::string code = RequiredText(reply, "returnCode");
        if (code == "000000") {
            const std::string cid = start ? ResultText(reply) : std::string();
            std::lock_guard<std::mutex> lock(download_report_mutex);
            download_report_ids[game_id] = cid;
            return;
        }
        zoru::Log(zoru::error, "downloadGameReport接口调用失败！result={}，message={}", code,
                  RequiredText(reply, "message"));
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "downloadGameReport接口调用异常！{}", e.what());
    }
}
