// The membership corner of the queue page (VIP switch, subscribe, trial, invitation), the session
// turning into a member session, and the once-a-second play-time check with its remaining-time panel.
#include "mainwindow.h"

#include <QPointer>

#include <boost/json.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "browser.h"
#include "download.h"
#include "report.h"
#include "log.h"
#include "masklayertrailvip.h"
#include "membership_url.h"
#include "service.h"
#include "session.h"
#include "text.h"
#include "toastlabelwidget.h"
#include "toolparam.h"
#include "ui_mainwindow.h"

namespace pt = boost::property_tree;

namespace {

constexpr char kVipSwitchPath[] = "/game/getVipSwitchStatus";
constexpr char kDrawExperiencePath[] = "/member/drawExperienceRights";

// The subscribe and trial buttons send such an account to GuestLogin and do nothing else.
bool GuestSession() {
    return g_game_arguments.account_type == 2;
}

std::map<std::string, std::string> QueuePageEvent(const char* type, const char* what) {
    return {{"eventtype", type},
            {"rese8", what},
            {"pageName", "云游戏运行页面"},
            {"gameId", std::to_string(g_game_arguments.game_id)}};
}

std::map<std::string, std::string> OfferEvent(const char* type, const char* what, const char* offer) {
    auto event = QueuePageEvent(type, what);
    event["rese1"] = zoru::RecordText(g_game_arguments.session_id);
    event["rese2"] = "1";
    event["rese4"] = offer;
    return event;
}

// JSON true/false, or a number or text 1/0; anything else is false.
bool ReadSwitch(const pt::ptree& tree) {
    // The tree holds every JSON scalar as text, so true arrives as "true" and 1 as "1"; a missing
    // value gives the empty default instead of throwing.
    const std::string value = tree.get<std::string>("resultData.value", "");
    return value == "true" || value == "1";
}

}  // namespace

// Both hooks are shared by all windows and may be empty. Without this one no panel ever appears;
// without set_remaining_time a panel appears but is not given the seconds.
std::function<QWidget*(QWidget* parent)> MainWindow::make_remaining_time_widget;
std::function<void(QWidget* panel, unsigned int seconds)> MainWindow::set_remaining_time;

// The subscribe button is only ever revealed here, on code 000000 with the switch on. A missing
// code, a broken reply or a failed request leaves it as it was.
void MainWindow::GetVipSwitchStatusFromServer() {
    zoru::Log(zoru::debug, "获取VIP开关信息");
    DownloadRequest request = DL_ApiPost(kVipSwitchPath, "", 30, 1);
    request.on_success = [window = QPointer<MainWindow>(this)](std::string reply) {
        try {
            pt::ptree tree;
            zoru::ReadJsonTree(reply, tree);
            const std::string code = tree.get<std::string>("returnCode", "");
            if (code != "000000") {
                zoru::Log(zoru::error, "获取VIP开关信息失败return_code: {};", code);
                return;
            }
            const bool value = ReadSwitch(tree);
            zoru::Log(zoru::debug, "获取VIP开关信息成功value: {};", value);
            if (value && window) window->ui->pushButton_subscribe_vip->show();
        } catch (const std::exception& e) {
            zoru::Log(zoru::error, "获取VIP开关信息失败，{}", std::string(e.what()));
        }
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "获取VIP开关信息失败！{}", error); };
    // Has to come before DL_Request, which takes the request over by move.
    HoldGamePageFor(request, kWaitVipSwitch);
    DL_Request(std::move(request));
}

void MainWindow::on_pushButton_subscribe_vip_clicked() {
    if (GuestSession()) {
        GuestLogin();
        return;
    }
    const QString url = MembershipPageUrl(MembershipPage::kQueueSubscribe, g_game_arguments.game_id);
    boost::json::object config;
    config["url"] = url.toStdString();
    config["width"] = 632;
    config["height"] = 677;
    config["window_type"] = 3;
    config["fixed_size"] = true;
    config["title"] = "开通会员";
    // 0xF5F5F5 in decimal, a light grey.
    config["bk_color"] = 16119285;
    config["can_maximize"] = false;
    config["zoomable"] = false;
    config["title_buttons"] =
        boost::json::array{boost::json::object{{"x", 30}, {"y", 40}, {"width", 50}, {"height", 20}}};
    // On the heap: the window may take the page with it while it runs.
    QPointer<Browser> page = new Browser(g_main_window, QString::fromStdString(boost::json::serialize(config)));
    page->exec();
    // Sent once the page has been closed, because exec returns only then.
    DL_Stat(OfferEvent("game_11", "展示订购会员入口（排队）", "开通会员"), false);
    // If the window took the page with it, the QPointer is null by now and the delete does
    // nothing.
    delete page.data();
}

void MainWindow::on_pushButton_trial_vip_clicked() {
    if (GuestSession()) {
        GuestLogin();
        return;
    }
    // Hidden before the request goes out, so a second click can't ask twice. A failed request does
    // not bring the button back here.
    ui->pushButton_trial_vip->hide();
    if (!g_game_arguments.is_member) ui->stackedWidget_receive_vip->setCurrentIndex(1);
    zoru::Log(zoru::debug, "领取试用会员接口");
    pt::ptree body;
    body.put("gameId", std::to_string(g_game_arguments.game_id));
    DownloadRequest request = DL_ApiPost(kDrawExperiencePath, zoru::PtreeToString(body), 30, 1);
    request.on_success = [window = QPointer<MainWindow>(this)](std::string reply) {
        if (window) window->OnDrawExperienceRights(reply);
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "领取试用会员失败！{}", error); };
    DL_Request(std::move(request));
    DL_Stat(OfferEvent("game_12", "点击 排队页面-立即订购", "试用会员"), false);
}

// A reply without returnCode throws and ends in the catch, while a missing experienceDay counts as
// 0 days and still goes through as a success.
void MainWindow::OnDrawExperienceRights(const std::string& reply) {
    int days = 0;
    try {
        pt::ptree tree;
        zoru::ReadJsonTree(reply, tree);
        const std::string code = tree.get<std::string>("returnCode");
        if (code != "000000") {
            zoru::Log(zoru::error, "领取试用会员失败return_code: {};", code);
            return;
        }
        days = tree.get<int>("resultData.experienceDay", 0);
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "领取试用会员接口异常，{}", std::string(e.what()));
        return;
    }
    zoru::Log(zoru::info, "领取试用会员成功：{}天;", days);
    OnTrialVipAction(days);
    OnMemberStatusChanged(1, true);
    // Comes after OnMemberStatusChanged, which may queue again, so the phase tested is the one
    // that call left behind.
    if (queue_phase != 0) ShowVipQueueToast(this);
}

void MainWindow::on_pushButton_invitation_vip_clicked() {
    showMinimized();
    auto event = QueuePageEvent("game_13", "点击 排队页面-邀新送礼");
    event["rese1"] = zoru::RecordText(g_game_arguments.session_id);
    DL_Stat(event, false);
}

// Both arguments are ignored: every call turns the session into a member session, and nothing here
// turns it back. The flag is set first so that ReQueue already runs with it.
void MainWindow::OnMemberStatusChanged(int, bool) {
    g_game_arguments.is_member = true;
    if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME && !ui->pushButton_myinfo->icon().isNull())
        ui->pushButton_myinfo->setStyleSheet("QPushButton{border-image: url(:/res/image/vipframe.png);}");
    if (queue_phase != 0) ReQueue(false, 0);
}

// Called on every pass of OnInsufficientTimeFilter, so it must stand repetition: the panel is made
// and reported once, later calls only pass on the seconds, and hiding without a panel does
// nothing.
void MainWindow::ShowRemainingTimeWidget(bool show, unsigned int seconds) {
    if (!show) {
        if (!remaining_time_widget) return;
        // In this kind of trial game the panel stays up until the player quits, even when the
        // caller asks to hide it.
        if (g_service && g_service->IsFangkuaiGame() && g_service->IsTryPlay() && !g_service->IsQuitting()) return;
        // Not at once: the panel's own end-of-time box may be running inside it.
        remaining_time_widget->close();
        remaining_time_widget->deleteLater();
        // Cleared at once although deletion is deferred, so that the next call makes a new panel
        // instead of using the one on its way out.
        remaining_time_widget = nullptr;
        return;
    }
    if (!remaining_time_widget) {
        // The panel is made by the panels' pages (tests put a recorder in its place).
        if (!make_remaining_time_widget) return;
        // The latency display gives way to the panel, and ShowLatency refuses to turn it on while
        // the panel exists. It is not turned on again when the panel goes.
        ShowLatency(false);
        remaining_time_widget = make_remaining_time_widget(ui->stackedWidget);
        PlaceRemainingTime();
        remaining_time_widget->show();
        DL_Stat(QueuePageEvent("game_16", "进入时长倒计时"), false);
    }
    if (set_remaining_time) set_remaining_time(remaining_time_widget, seconds);
}

// Moves the panel between the page stack and the full-screen window. The panel is known only as a
// QWidget from a hook, so its slot_resize is looked up and called by name, and a panel without
// that slot is left where it is.
void MainWindow::PlaceRemainingTime() {
    // None shown, or the window going (its form is gone first).
    if (!remaining_time_widget || !ui) return;
    QWidget* host = full_screen_window ? static_cast<QWidget*>(full_screen_window) : ui->stackedWidget;
    // Read before setParent, which hides a widget; the last line puts the visibility back. A new
    // panel is still hidden here and is shown by the caller.
    const bool shown = !remaining_time_widget->isHidden();
    if (remaining_time_widget->parentWidget() != host) remaining_time_widget->setParent(host);
    // The panel keeps its own place in its host (the top centre).
    if (remaining_time_widget->metaObject()->indexOfSlot("slot_resize(QRect)") >= 0)
        QMetaObject::invokeMethod(remaining_time_widget, "slot_resize", Q_ARG(QRect, host->rect()));
    // A newly adopted child can lie under its siblings, such as the game page.
    remaining_time_widget->raise();
    remaining_time_widget->setVisible(shown);
}

// One pass is one unit of play time. The check comes before the decrement: with insufficient_time
// at 300, a duration of 300 brings the panel up showing 300 and leaves 299 for the next pass. At 0
// the count stays put and the panel keeps showing 0.
void MainWindow::OnInsufficientTimeFilter() {
    // A duration of -1 switches off the countdown and the panel alike.
    if (!game_started || g_game_arguments.duration == -1) return;
    // For any other origin the time still runs down, but neither the panel nor the
    // away-from-keyboard box follows it.
    if (g_game_arguments.transfer_origin == 0) {
        if (game_duration <= insufficient_time)
            ShowRemainingTimeWidget(true, static_cast<unsigned int>(game_duration));
        else
            ShowRemainingTimeWidget(false, 0);
        OnAfkDurationFilter();
    }
    if (game_duration > 0) --game_duration;
}
