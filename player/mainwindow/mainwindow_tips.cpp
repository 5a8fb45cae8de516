// The game's tips: asked for once on first show, read into tip records. Only the tips of the game
// (position 2) are kept; a tip's target is a web address for the system browser or a wiki page.
#include "mainwindow.h"

#include <QPointer>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "download.h"
#include "log.h"
#include "promptlogic.h"
#include "queryvalue.h"
#include "session.h"
#include "text.h"

namespace pt = boost::property_tree;

namespace {

constexpr char kTipsPath[] = "/search/tips";
// The wiki code is appended straight after "wikiCode=", so that parameter has to stay last in the
// prefix.
constexpr char kWikiTipPrefix[] = "file:///webui/index.html#/wiki?wikiCode=";

// Reads one entry; the loop time and count come from its group. Only "tipContent" is required:
// without it get throws, and the catch in ReadGameTips gives up the whole reply. A tip without an
// address, or with a type other than 1 or 2, keeps its text and gets no target here.
tagGAMETIP ReadTip(const pt::ptree& entry, int loop_time, int tip_count) {
    tagGAMETIP tip;
    tip.loop_time = loop_time;
    tip.tip_count = tip_count;
    tip.content = entry.get<std::string>("tipContent");
    const std::string url = entry.get<std::string>("valueUrl", "");
    // A missing type and one that is not a number both become -1, which matches neither branch
    // below.
    const int type = entry.get_optional<int>("valueUrlType").value_or(-1);
    if (url.empty()) return tip;
    if (type == 2) {
        tip.url = url.find("http") != std::string::npos ? url : "http://" + url;
        tip.open_in_browser = 1;
    } else if (type == 1) {
        tip.url = kWikiTipPrefix + zoru::QueryValue(QString::fromStdString(url)).toStdString();
    }
    return tip;
}

}  // namespace

void MainWindow::AsyncGetGameTips() {
    const std::string body = "{\"tipType\": 3, \"gameId\": " + std::to_string(g_game_arguments.game_id) + "}";
    zoru::Log(zoru::debug, "请求下载轮播提示：{}", body);
    zoru::Log(zoru::debug, "get_service_url = {}", DL_GetApiBaseUrl());
    DownloadRequest request = DL_ApiPost(kTipsPath, body, 30, 1);
    // The reply can arrive after the window has been destroyed; the QPointer is null by then and
    // the reply is dropped.
    request.on_success = [window = QPointer<MainWindow>(this)](std::string reply) {
        if (window) window->OnRequestTips(true, reply);
    };
    request.on_failure = [window = QPointer<MainWindow>(this)](std::string error) {
        if (window) window->OnRequestTips(false, error);
    };
    DL_Request(std::move(request));
}

// The result is emptied first and filled only after the last entry was read, so false goes with an
// empty list, never with half of one.
bool MainWindow::ReadGameTips(const std::string& text, std::vector<tagGAMETIP>& tips) {
    tips.clear();
    try {
        pt::ptree tree;
        zoru::ReadJsonTree(text, tree);
        if (tree.get<std::string>("returnCode") != "000000") return false;
        std::vector<tagGAMETIP> kept;
        for (const auto& [name, group] : tree.get_child("resultData.resultList")) {
            const int position = group.get<int>("tipPosition");
            const int loop_time = group.get<int>("loopTime");
            const int tip_count = group.get<int>("tipCount");
            for (const auto& [key, entry] : group.get_child("value")) {
                // Read before the position is checked: a malformed entry fails the reply even in a
                // group whose tips are not kept.
                tagGAMETIP tip = ReadTip(entry, loop_time, tip_count);
                if (position == 2) kept.push_back(std::move(tip));
            }
        }
        tips = std::move(kept);
        return true;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "{}", std::string(e.what()));
        return false;
    }
}

void MainWindow::OnRequestTips(bool ok, std::string text) {
    if (!ok) {
        zoru::Log(zoru::error, "调用search/tips接口失败！{}", text);
        return;
    }
    std::vector<tagGAMETIP> tips;
    if (!ReadGameTips(text, tips)) return;
    // Reached only with a readable reply, so a failed one leaves the earlier tips in place, while
    // a good reply without position 2 tips empties them. The member is set whether or not a prompt
    // exists to show it.
    game_tips = std::move(tips);
    if (g_game_prompt) g_game_prompt->set_tips({}, game_tips);
}
