// Watching the player: its start, errors and end; the end-of-game pop-up and the page's query of
// the running game.
#include <QPointer>
#include <QUrl>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "child_process.h"
#include "config.h"
#include "download.h"
#include "log.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "msgbox.h"
#include "mutex.h"
#include "mychannel.h"
#include "mywebengineview.h"
#include "text.h"
#include "userdata.h"

namespace {

namespace pt = boost::property_tree;

constexpr const char* kPopupPath = "/popupActivity/queryPopupActivity";

// A process's exit code is one byte here, so the player's -2 arrives as 254.
bool AsksRestart(int exit_code) {
    return exit_code == -2 || exit_code == 254;
}

void MinimizeWhilePlaying() {
    // Only the value 0 minimizes; OnGameFinished tests the same setting before it brings the
    // window back.
    if (zoru::GetIniInt("game_start_action", 1, "") != 0) return;
    if (g_wiki_dlg) {
        g_wiki_dlg->close();
        g_wiki_dlg->deleteLater();
        // deleteLater frees the dialog only once control is back in the event loop, so the global
        // is cleared now to keep others from using a dialog that is going away.
        g_wiki_dlg = nullptr;
    }
    if (g_main_window) g_main_window->showMinimized();
}

}  // namespace

void MyChannel::OnNubiloStarted() {
    zoru::Log(zoru::debug, "云游戏已启动");
    MinimizeWhilePlaying();
}

void MyChannel::OnLocalGameStarted() {
    zoru::Log(zoru::debug, "本地游戏已启动");
    if (g_main_window) g_main_window->CloseTransferToast();
    MinimizeWhilePlaying();
}

// Clears the message queue and the toast but leaves g_playing_game and g_game_status alone;
// get_game_status resets those once no player process runs and its lock is free.
void MyChannel::OnGameError(std::shared_ptr<QProcess> /*process*/, QProcess::ProcessError error) {
    zoru::Log(zoru::error, "player错误！错误类型：{}", static_cast<int>(error));
    zoru::RemoveGameMQ();
    if (g_main_window) g_main_window->CloseTransferToast();
}

// Ends a session and then either starts the same game again or shows the end pop-up, never both.
// Only a game that is not local tells the page and resets the session globals and the queue here.
void MyChannel::OnGameFinished(std::shared_ptr<QProcess> /*process*/, int exitCode,
                               QProcess::ExitStatus exitStatus, int game_id, bool is_local_game) {
    const bool restart = AsksRestart(exitCode);
    // The || binds before the ?:, so exit codes 0, -2 and 254 log as debug and others, such as 1,
    // as error.
    zoru::Log(exitCode == 0 || restart ? zoru::debug : zoru::error, "player已退出，退出码：{}，退出状态：{}",
              exitCode, static_cast<int>(exitStatus));
    if (g_main_window) g_main_window->CloseTransferToast();
    if (!is_local_game) {
        if (g_main_window && g_main_window->view())
            g_main_window->view()->web_page()->runJavaScript(QString("gameClosedTotally(%1)").arg(game_id));
        g_playing_game = 0;
        g_game_status = zoru::GAME_STATUS_NONE;
        zoru::RemoveGameMQ();
    }

    if (!restart) {
        if (zoru::GetIniInt("game_start_action", 1, "") == 0 && g_main_window &&
            (g_main_window->isHidden() || g_main_window->isMinimized()))
            g_main_window->ActivateWindow();
        GameEndPopup(game_id);
        return;
    }
    // A restart needs the start information kept from the launch; without it the player just stays
    // closed.
    if (kept_start_info.isEmpty()) return;
    try {
        pt::ptree tree;
        zoru::ReadJsonTree(kept_start_info.toStdString(), tree);
        // The id check keeps information kept for another game from being started. A missing or
        // non-numeric game_id throws, which is logged below and means no restart.
        if (tree.get<int>("game_id") == game_id) start_game2(kept_start_info, "");
    } catch (const std::exception& e) {
        zoru::Log(zoru::debug, "参数错误：{}", std::string(e.what()));
    }
}

void MyChannel::QueryPopupStatFromServer(int game_id) {
    zoru::Log(zoru::debug, "请求活动弹窗信息");
    popup_game_id = 0;
    popup_window_type = 0;
    activity_name.clear();
    activity_url.clear();
    activity_desc.clear();
    // Also serves as the tag of the newest query: after asking for game 5 and then 7 it holds 7,
    // so a late reply for 5 is dropped.
    popup_game_id = game_id;

    pt::ptree body;
    // write_json puts every value in quotes, so game 12 is sent as "gameId": "12".
    body.put("gameId", game_id);
    std::ostringstream text;
    pt::write_json(text, body, true);

    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + kPopupPath;
    request.method = POST;
    request.headers["userId"] = zoru::GetUid();
    request.body = text.str();
    request.timeout = 30;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    // The reply may come after the channel is gone; the QPointer then reads null. It is tested
    // before the call is posted and again when that runs, as the channel can go in between.
    QPointer<MyChannel> self = this;
    request.on_success = [self, game_id](std::string reply) {
        if (!self) return;
        // AutoConnection runs the lambda at once on the channel's own thread and queues it from
        // another, so the popup fields are written on that thread only.
        QMetaObject::invokeMethod(
            self,
            [self, game_id, reply] {
                if (!self || self->popup_game_id != game_id) return;  // a newer query was made
                zoru::LogReply(zoru::debug, "{}", reply);
                try {
                    pt::ptree tree;
                    zoru::ReadJsonTree(reply, tree);
                    // Read without a default, so a reply lacking returnCode throws and ends in the
                    // catch below, with the window type still 0.
                    const std::string code = tree.get<std::string>("returnCode");
                    if (code != "000000") {
                        zoru::Log(zoru::debug, "调用/popupActivity/queryPopupActivity接口return_code失败！{}",
                                  code);
                        return;
                    }
                    self->popup_window_type = tree.get<int>("resultData.windowType", 0);
                    // For other window types the activity texts stay empty, and GameEndPopup goes
                    // on to the advice window.
                    if (self->popup_window_type != 1) return;
                    self->activity_id = tree.get<int>("resultData.activityId", 0);
                    self->activity_name = tree.get<std::string>("resultData.activityName", "");
                    self->activity_url = tree.get<std::string>("resultData.activityUrl", "");
                    self->activity_desc = tree.get<std::string>("resultData.activityDesc", "");
                } catch (const std::exception& e) {
                    zoru::Log(zoru::error, "{}: {}", std::string("operator()"), std::string(e.what()));
                }
            },
            Qt::AutoConnection);
    };
    request.on_failure = [](std::string error) {
        zoru::Log(zoru::error, "调用/popupActivity/queryPopupActivity接口失败！{}", error);
    };
    DL_Request(std::move(request));
}

// Shows the activity box if its data belongs to this game, has window type 1 and was not hidden by
// the user's setting for that activity id; otherwise the advice window, unless noAdviceModal is
// "true".
void MyChannel::GameEndPopup(int game_id) {
    const int hidden =
        zoru::GetIniInt("QuestionnaireSurveyHide/questionaire_" + std::to_string(activity_id), 0, "");
    if (hidden == 0 && activity_id != 0 && popup_game_id == game_id && popup_window_type == 1) {
        // The page is shaded while exec() blocks on the box; hideShadow below must run on each way
        // out of this branch, or the page stays shaded.
        if (g_main_window) g_main_window->RunJavaScript("showShadow()");
        MsgBox box("");
        box.SetTitleAndContentText(QString::fromStdString(activity_name),
                                   QString::fromStdString(activity_desc));
        box.SetCustomButton("确定", "关闭");
        box.questionaire_id = activity_id;
        box.ShowQuestionaireCheckBox();
        if (box.exec() == 1) {
            // Only web addresses go to the system browser.
            const QUrl url(QString::fromStdString(activity_url));
            if (url.scheme() == "http" || url.scheme() == "https") {
                zoru::OpenWebAddress(url);
            } else {
                zoru::Log(zoru::warning, "活动链接无效：{}", activity_url);
            }
        }
        if (g_main_window) g_main_window->RunJavaScript("hideShadow()");
        return;
    }
    if (get_data("noAdviceModal") == "true") return;
    // Game 12 gives "advice?gameId=12&btnReminding=1".
    QString url = QString("/webui/index.html#/advice?gameId=%1&btnReminding=%2").arg(game_id).arg(1);
    zoru::AdjustUrl(url);
    OpenNewWindow(1, url, 605, 688, "意见反馈");
}

// Reports the running game as JSON, and first corrects the globals it reports, so a query can
// itself end a stale session.
QString MyChannel::get_game_status() {
    // A lock that cannot be asked says nothing: the session is kept as it is.
    const auto lock_free = [] {
        try {
            return !zoru::IsEventExist(zoru::kPlayerLock);
        } catch (const zoru::SystemMutexException& e) {
            zoru::LogFromPage(zoru::error, "get_game_status: {}", std::string(e.what()));
            return false;
        }
    };
    if (g_playing_game > 0) {
        // The player this launcher started counts as running before it has taken its lock, and
        // its lock is not probed then: a probe's brief hold could make the starting player fail.
        if (!PlayerProcessRunning() && lock_free()) {
            g_playing_game = 0;
            g_game_status = zoru::GAME_STATUS_NONE;
        } else if (g_game_status == zoru::GAME_STATUS_NONE && g_playing_game != 0) {
            // Reached while the player runs or its lock is not known to be free: an id without a
            // status does not count as a session.
            g_playing_game = 0;
        }
    } else if (g_game_status == zoru::GAME_STATUS_NONE && g_playing_game != 0) {
        // Positive ids were handled above, so this clears a negative one.
        g_playing_game = 0;
    }
    pt::ptree tree;
    // Both values reach the page as JSON strings: no game gives "game_id": "0".
    tree.put("game_id", g_playing_game);
    tree.put("status", static_cast<int>(g_game_status));
    std::ostringstream out;
    pt::write_json(out, tree, true);
    return QString::fromStdString(out.str());
}
