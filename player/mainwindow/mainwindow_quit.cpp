// Every way out of a session ends here: the optional question (with the minors' check), the
// quitting mark, the game page told to stop, and 200 ms later the exit work under a watchdog that
// ends the process when the work hangs, then the updater (edition 4) and the end of the event loop.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "box_stacking.h"
#include "child_process.h"
#include "download.h"
#include "helper_tool.h"
#include "log.h"
#include "login_state.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "msgbox.h"
#include "report.h"
#include "service.h"
#include "session.h"
#include "settingswidget.h"
#include "text.h"
#include "toolparam.h"
#include "zoruwidget.h"

namespace pt = boost::property_tree;

std::function<void(bool need_prompt, bool restart)> MainWindow::quit_recorder;
std::function<void(CANCEL_QUEUE_REASON reason)> MainWindow::cancel_queue_recorder;
QString MainWindow::updater_program_override;
bool MainWindow::minor_time_exceeded = false;
int MainWindow::exit_deadline_ms = 2000;

namespace {

void OnMinorCheckReply(const std::string& body) {
    zoru::LogReply(zoru::debug, "{}", body);
    try {
        pt::ptree reply;
        zoru::ReadJsonTree(body, reply);
        const std::string code = reply.get<std::string>("returnCode");
        const std::string message = reply.get<std::string>("message");
        if (code != "000000")
            zoru::Log(zoru::error, "校验防沉迷返回值获取失败！错误码：{}，错误信息：{}", code, message);
        if (reply.get<int>("resultData.antiStatus") == 0) return;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "校验防沉迷数据解析失败: {}", std::string(e.what()));
        return;
    }
    MsgBox box("超出国家规定的未成年人游戏时间段，游戏即将被关闭！");
    box.SetCustomButton("确定", "");
    box.exec();
    MainWindow::minor_time_exceeded = true;
    // The block must close the game even when the question was declined.
    if (g_main_window && !g_main_window->quit_committed) g_main_window->RequestQuit(false, false);
}

void StartMinorCheck() {
    pt::ptree body;
    body.put("scene", "1");
    body.put("gameId", SessionGameId());
    std::ostringstream text;
    pt::write_json(text, body, false);
    DownloadRequest request = DL_ApiPost("/extend/authentication/antiAddiction", text.str(), 30, 1);
    request.on_success = OnMinorCheckReply;
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "校验防沉迷失败! {}", error); };
    DL_Request(std::move(request));
}

// The hand-off between the exit work and its watchdog.
struct ExitHandOff {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
};

void Watchdog(ExitHandOff& hand_off) {
    std::unique_lock lock(hand_off.mutex);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(MainWindow::exit_deadline_ms);
    if (hand_off.done_changed.wait_until(lock, deadline, [&] { return hand_off.done; })) return;
    // The query may take its own time; the GUI thread must not wait on the lock meanwhile.
    lock.unlock();
    if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME) {
        int only_solo = 1;
        if (!DL_GetServiceVar("closeGameStopMonitorOnlySoloGame", only_solo)) only_solo = 1;
        if (only_solo == 1) {
            pt::ptree quit;
            quit.put("cmd", "quit");
            zoru::WriteDaemonMQ(quit);
        }
    }
    zoru::Log(zoru::warning, "超时，强退");
    // No destructor runs: the helper tools, and what they started, end here.
    webshell::EndHelperTools();
    // The GUI thread is still inside the exit work: no clean-up handler may run beside it. Each log
    // line is already written whole.
    std::_Exit(0);
}

QString UpdaterProgram() {
    if (!MainWindow::updater_program_override.isEmpty()) return MainWindow::updater_program_override;
    return QDir(QCoreApplication::applicationDirPath()).filePath("Update.exe");
}

void StartUpdater() {
    const QString program = UpdaterProgram();
    const QStringList arguments{QString("--gameid=%1").arg(g_game_arguments.game_id), "--fast"};
    if (!QFileInfo(program).isExecutable() || !zoru::StartDetached(program, arguments).isEmpty())
        zoru::Log(zoru::error, "更新程序无法启动：{}", program.toStdString());
}

}  // namespace

void MainWindow::RequestQuit(bool need_prompt, bool restart) {
    if (quit_recorder) return quit_recorder(need_prompt, restart);
    if (quit_committed) {
        zoru::Log(zoru::debug, "退出已在进行，忽略RequestQuit({},{})", need_prompt, restart);
        return;
    }
    if (need_prompt) {
        // Asked again (the title bar, the menu, a page) while the question is open: the user sees
        // the open one, and its answer holds for this ask too.
        if (quit_question) {
            quit_question_restart = quit_question_restart || restart;
            widgets::BringBoxToFront(quit_question);
            return;
        }
        if (!g_is_adult) StartMinorCheck();
        if (!minor_time_exceeded) {
            MsgBox box("确定要退出游戏吗？");
            quit_question = &box;
            quit_question_restart = restart;
            const int answer = box.exec();
            restart = quit_question_restart;
            if (answer == 0) return;
        }
        // A block reported while the question was open may have quit already.
        if (quit_committed) {
            zoru::Log(zoru::debug, "退出已在进行，忽略RequestQuit({},{})", need_prompt, restart);
            return;
        }
    }
    quit_committed = true;
    if (g_service) g_service->SetQuitting();
    hide();
    if (auto* page = qobject_cast<ZoruWidget*>(game_widget)) page->RunJavaScript("stopGame();", nullptr);
    // The window as context: a window gone before the timer leaves nothing to run on.
    QTimer::singleShot(200, Qt::PreciseTimer, this, [this, restart] { _RequestQuit(restart); });
}

void MainWindow::_RequestQuit(bool restart) {
    ExitHandOff hand_off;
    std::thread watchdog(Watchdog, std::ref(hand_off));
    try {
        OnExit();
    } catch (...) {
        zoru::Log(zoru::error, "OnExit异常");
    }
    {
        std::lock_guard lock(hand_off.mutex);
        hand_off.done = true;
    }
    hand_off.done_changed.notify_one();
    watchdog.join();
    if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME && restart) {
        zoru::Log(zoru::debug, "重启");
        StartUpdater();
    }
    zoru::Log(zoru::debug, "qApp->quit()");
    // -2: the launcher starts the session again.
    QCoreApplication::exit(restart_session ? -2 : 0);
}

void MainWindow::OnExit() {
    // The service releases the game one second after the session, not when the chosen time ends.
    if (platform == CLOUD_PLATFORM(1) && settings_widget && settings_widget->IsAfkRunning())
        settings_widget->HaimaAfk(1);
    pt::ptree closing;
    closing.put("cmd", "player closing");
    closing.put("gameId", g_game_arguments.game_id);
    closing.put("firstFrameArrived", game_started);
    zoru::WriteShopMQ(closing);
    zoru::WriteGameMQ(closing);
    if (g_service) g_service->SetQuitting();
    if (loading_timer) loading_timer->stop();
    if (queue_elapsed_timer) queue_elapsed_timer->stop();
    queue_status_timer.stop();
    RequestCancelQueue(CANCEL_QUEUE_REASON(0));
    DL_Stat({{"eventtype", "game_26"},
             {"pageName", "云游戏运行页面"},
             {"rese8", "退出 云游戏运行页面"},
             {"gameId", SessionGameId()},
             {"rese1", zoru::RecordText(g_game_arguments.session_id)},
             {"rese2", "1"}},
            false);
    DL_Stat({}, true);
}

void MainWindow::RequestCancelQueue(CANCEL_QUEUE_REASON reason) {
    if (cancel_queue_recorder) return cancel_queue_recorder(reason);
    pt::ptree cancel;
    cancel.put("cmd", "CancelQueue");
    zoru::WriteShopMQ(cancel);
}
