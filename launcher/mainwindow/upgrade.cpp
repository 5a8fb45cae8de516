/*
 * Turns the service's answer about the newest version into a prompt. Check posts the request and
 * leaves the caller's callback inside the success handler. When the reply arrives, HandleReply
 * parses it, lets ShouldPrompt weigh it against InstalledVersion and runs the message boxes
 * modally, so it returns only after the user has answered. Failed requests and unusable replies go
 * to the log and the user sees nothing.
 */
#include "upgrade.h"

#include "child_process.h"
#include "download.h"
#include "hosts.h"
#include "log.h"
#include "msgbox.h"
#include "text.h"
#include "toolparam.h"

#include <QSysInfo>
#include <QUrl>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <sstream>

namespace upgrade {

std::string RequestBody(const QString& architecture) {
    return architecture == "arm64" ? R"({"packageType": 6})" : R"({"packageType": 7})";
}

uint32_t InstalledVersion() {
    const uint32_t stored = zoru::GetUintVersion();
    return stored != 0 ? stored : zoru::StringToVersion(zoru::GetStringVersion());
}

// An installed version equal to or above the latest silences even a forced upgrade. Below it, type
// 0 with a nonzero gray needs the tool block: (1, 2, 0, 1, false) gives false, (1, 2, 0, 0, false)
// gives true.
bool ShouldPrompt(uint32_t installed, uint32_t latest, int upgrade_type, int gray, bool tool_block) {
    if (installed >= latest) return false;
    return upgrade_type != 0 || gray == 0 || tool_block;
}

QString DownloadPage() {
    return QString("https://%1/downpage").arg(zoru::kWebHost);
}

void HandleReply(const std::string& reply, const std::function<void()>& end_process) {
    std::string version;
    int upgrade_type = 0;
    int gray = 0;
    // A missing key other than message, or text where a number is read, throws, so a partial reply
    // ends here before any box opens.
    try {
        boost::property_tree::ptree tree;
        zoru::ReadJsonTree(reply, tree);
        const std::string code = tree.get<std::string>("returnCode");
        if (code != "000000") {
            zoru::Log(zoru::error, "CheckUpgrade: {} {}", code, tree.get<std::string>("message", ""));
            return;
        }
        version = tree.get<std::string>("resultData.versionCode");
        upgrade_type = tree.get<int>("resultData.upgradeType");
        gray = tree.get<int>("resultData.gray");
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "CheckUpgrade: {}", e.what());
        return;
    }

    const bool tool_block = zoru::GetGameToolParamter() != nullptr;
    if (!ShouldPrompt(InstalledVersion(), zoru::StringToVersion(version), upgrade_type, gray, tool_block))
        return;

    zoru::Log(zoru::debug, "可更新版本：{}", version);
    MsgBox box("", nullptr);
    box.SetTitle("更新提醒");
    box.SetContent("发现新版本，是否立即体验？");
    const int result = box.exec();
    zoru::Log(zoru::debug, "选择：{}", result);
    if (result == 1) zoru::OpenWebAddress(QUrl(DownloadPage()));
    // Type 1 ends the process whichever answer was given, after the download page has been opened
    // if it was wanted.
    if (upgrade_type == 1) {
        zoru::Log(zoru::debug, "版本过低，强制退出");
        box.SetContent("此版本已停用。");
        box.SetCustomButton("好的", "");
        box.exec();
        end_process();
    }
}

void Check(std::function<void()> end_process) {
    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + kPath;
    request.method = POST;
    request.body = RequestBody(QSysInfo::currentCpuArchitecture());
    request.timeout = 30;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    request.on_success = [end_process = std::move(end_process)](std::string reply) {
        HandleReply(reply, end_process);
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "CheckUpgrade: {}", error); };
    DL_Request(std::move(request));
}

}  // namespace upgrade
