// The tips rotation: the loading phase rotates the loading tips in the loading page's labels, the
// game phase the game tips in the window's title; counts are taken from the rotated list, and the
// game tips come back with their first counts after a pause of ten minutes.
#include "promptlogic.h"

#include <QLabel>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "child_process.h"
#include "gameargs.h"
#include "log.h"
#include "panel_host.h"
#include "report.h"
#include "trust.h"
#include "waittimer.h"

PromptLogic* g_game_prompt = nullptr;

namespace {

bool HasTarget(const tagGAMETIP& tip) {
    return !tip.url.empty() && tip.url != "null";
}

}  // namespace

PromptLogic::PromptLogic(QLabel* icon, QLabel* text) : icon_(icon), text_(text) {
    icon_->hide();
    text_->hide();
    g_game_prompt = this;
}

PromptLogic::~PromptLogic() {
    stop();
    if (g_game_prompt == this) g_game_prompt = nullptr;
}

void PromptLogic::set_tips(std::vector<tagGAMETIP> loading, std::vector<tagGAMETIP> game) {
    loading_tips_ = std::move(loading);
    game_tips_ = std::move(game);
    active_game_tips_ = game_tips_;
    if (loading_tips_.empty()) return;
    Take(loading_tips_.front());
}

void PromptLogic::on_enter_game() {
    zoru::Log(zoru::debug, "切换游戏提示");
    index_ = -1;
    if (timer_id_ != 0) {
        stop();
        current_ = tagGAMETIP();
        show_tip();
    }
    loading_phase_ = false;
    // The index stays -1, so the first timer moves to the first position.
    if (!active_game_tips_.empty()) Take(active_game_tips_.front());
}

void PromptLogic::stop() {
    if (timer_id_ != 0) killTimer(timer_id_);
    timer_id_ = 0;
}

void PromptLogic::hide() {
    icon_->hide();
    text_->hide();
}

void PromptLogic::OnClicked() {
    if (current_.url.empty()) return;
    zoru::Log(zoru::debug, "点击tips，跳转到{}", current_.url);
    if (current_.open_in_browser == 1) {
        // Addresses from the service reach the system browser only as web addresses.
        const QUrl url(QString::fromStdString(current_.url));
        if (webshell::IsWebUrl(url))
            zoru::OpenWebAddress(url);
        else
            zoru::Log(zoru::warning, "提示链接不是网页地址，不打开：{}", current_.url);
    }
    SendEvent("game_32", "点击 游戏加载页面-广告提示语");
}

void PromptLogic::timerEvent(QTimerEvent* event) {
    killTimer(event->timerId());
    timer_id_ = 0;
    std::vector<tagGAMETIP>& list = loading_phase_ ? loading_tips_ : active_game_tips_;
    const int size = static_cast<int>(list.size());
    const bool any_left =
        std::any_of(list.begin(), list.end(), [](const tagGAMETIP& tip) { return tip.tip_count >= 1; });
    if (any_left) {
        for (int step = 1; step <= size; ++step) {
            const int position = (index_ + step) % size;
            if (position < 0 || list[position].tip_count < 1) continue;
            index_ = position;
            Take(list[position]);
            return;
        }
    }
    // Every count is used up: the game tips come back with their first counts after the pause.
    active_game_tips_ = game_tips_;
    index_ = -1;
    current_ = tagGAMETIP();
    show_tip();
    StartTimer(kRefillMs);
}

void PromptLogic::show_tip() {
    if (HasTarget(current_)) SendEvent("game_31", "曝光 游戏加载页面-广告提示语");
    const PanelHost& host = GetPanelHost();
    if (!loading_phase_) {
        if (host.set_title_tips) host.set_title_tips(current_.content);
        return;
    }
    if (current_.content.empty()) {
        hide();
        return;
    }
    text_->setText(QString::fromStdString(current_.content));
    text_->adjustSize();
    icon_->raise();
    text_->raise();
    if (host.adjust_prompt_pos) host.adjust_prompt_pos();
    icon_->show();
    text_->show();
}

void PromptLogic::Take(tagGAMETIP& tip) {
    --tip.tip_count;
    current_ = tip;
    show_tip();
    // A negative or oversized time would start no timer and end the chain.
    StartTimer(static_cast<int>(std::clamp<int64_t>(int64_t{tip.loop_time} * 1000, 0, INT_MAX)));
}

void PromptLogic::StartTimer(int ms) {
    timer_interval_ = ms;
    timer_id_ = startTimer(ms, zoru::WaitTimerType(ms));
}

void PromptLogic::SendEvent(const char* event_type, const char* description) {
    const PanelHost& host = GetPanelHost();
    std::string game_id = "0";
    std::string uid;
    if (host.record) {
        game_id = std::to_string(host.record().game_id);
        uid = zoru::RecordText(host.record().uid);
    }
    DL_Stat({{"rese8", description},
             {"pageName", ""},
             {"eventtype", event_type},
             {"gameId", game_id},
             {"rese1", uid}},
            false);
}
