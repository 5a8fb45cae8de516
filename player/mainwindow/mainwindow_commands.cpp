// The commands other local programs send to the player's own queue, carried out on the GUI thread
// in a fixed order of names; bringing the window to the front; bought play time.
#include <QStackedWidget>

#include <boost/property_tree/ptree.hpp>

#include <cstdint>

#include "gameargs.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "service.h"
#include "session.h"
#include "settingswidget.h"
#include "ui_mainwindow.h"
#include "window_system.h"

namespace pt = boost::property_tree;

namespace {

bool HasCubeId() {
    return !zoru::RecordText(g_game_arguments.cubeid).empty();
}

}  // namespace

void MainWindow::OnMessageQueue(const std::string& cmd, const pt::ptree& message) {
    if (cmd == "cancel_queue") {
        RequestQuit(false, false);
    } else if (cmd == "quit") {
        RequestQuit(false, false);
    } else if (cmd == "player_queue") {
        BringToFront();
        // The queue runs in the player again: poll the server queue unless that already runs. The
        // page first, so the query carries the stage its reply meets; an account queue still
        // waiting keeps its stage and its poll, which go on to the instance request.
        ResumeShopQueue(message.get<int>("queue_type", 0) == 2);
    } else if (cmd == "queue_success") {
        const int room_id = message.get<int>("room_id", -1);
        if (room_id != -1 && g_service) g_service->roomid = room_id;
        // A running game is not entered a second time.
        if (!game_started && game_status != PLAYER_STATUS(2)) {
            if (enter_countdown_timer) enter_countdown_timer->stop();
            ui->stackedWidget->setCurrentIndex(0);
            EnterGame();
        }
        BringToFront();
    } else if (cmd == "active_window") {
        BringToFront();
        // The launcher sends this when the user starts the game again, and nothing else ever
        // brings a queue back from the background: it goes on where it stands.
        if (shop_queue_active) ResumeShopQueue(queue_stage == QueueStage::Server);
    } else if (cmd == "KickOut") {
        zoru::LogFromPeer(zoru::debug, "帐号在异地登录");
        RequestQuit(false, false);
    } else if (cmd == "increase_duration") {
        IncreaseGameDuration(message.get<long>("duration", 0));
    } else if (cmd == "ZoruKeyPressed") {
    } else if (cmd == "hot_key_hide") {
        OnHotKeyHideEvent(message.get<bool>("hide"));
    } else if (cmd == "MemberStatusChanged") {
        if (!g_game_arguments.is_member) OnMemberStatusChanged(1, false);
    } else if (cmd == "BuyGameSuccess") {
        message.get<std::string>("uid");
        const int game_id = message.get<int>("gameId");
        if (game_id == g_game_arguments.game_id && HasCubeId() && g_service && g_service->IsTryPlay()) {
            MsgBox box("检测到您已购买游戏，请退出游戏重新开始。", this);
            box.SetCustomButton("好的", "");
            box.exec();
            RequestQuit(false, false);
        }
    } else if (cmd == "CancelBindAccount") {
        zoru::LogFromPeer(zoru::debug, "已取消绑定帐号，游戏退出");
        if (HasCubeId()) RequestQuit(false, false);
    } else if (cmd == "BindAccount") {
        zoru::LogFromPeer(zoru::debug, "绑定帐号");
        // Closed and freed as the play-time check closes it (a cube trial that is not quitting keeps it).
        if (HasCubeId() && g_service && g_service->GetGameDetail(nullptr, false))
            ShowRemainingTimeWidget(false, 0);
    }
}

void MainWindow::BringToFront() {
    // Hidden with the hot key: the user's choice wins over any command.
    if (hot_key_hidden) return;
    widgets::BringBack(this);
}

void MainWindow::IncreaseGameDuration(long seconds) {
    g_game_arguments.duration = zoru::AddPlayTime(g_game_arguments.duration, seconds);
    game_duration = zoru::AddPlayTime(game_duration, seconds);
    if (game_duration > 60 && settings_widget) settings_widget->EnableAfkStartButton(true);
    OnAfkDurationFilter();
}
