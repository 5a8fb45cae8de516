// The settings panel's away-from-keyboard page: the user keeps the game running unattended for a
// chosen time. Haima sessions switch the mode through the service, VR sessions locally; while it
// runs the main window's once-a-second update counts it down, and when the whole chosen time has
// passed the session ends.
#include <QPointer>
#include <QTimer>

#include <boost/json.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <chrono>
#include <string>

#include "download.h"
#include "log.h"
#include "panel_host.h"
#include "settingswidget.h"
#include "settingswidget_host.h"
#include "text.h"
#include "ui_settingswidget.h"

using namespace settings_host;

namespace {

constexpr int kOneHour = 3600;
constexpr int64_t kSecond = 1000000000;
constexpr int kToastMs = 3000;
constexpr const char* kHungUpPath = "/game/setGameHungUp";
// Set on the toast timer while a message that closes the panel is on show.
constexpr const char* kClosesPanel = "closes_panel";

// Whether this session offers the mode at all.
bool AfkOffered() {
    const zoru::GameArgumentsRecord* record = Record();
    return record && record->afk_mode;
}

bool GameStarted() {
    const PanelHost& host = GetPanelHost();
    return host.game_started && host.game_started();
}

void UpdateAfkUi(bool checked) {
    const PanelHost& host = GetPanelHost();
    if (host.update_afk_ui) host.update_afk_ui(checked);
}

// What switching the mode on or off shows: the VR provider switches at once, so its switch
// announces itself and closes the panel; the button, the check box and the boxes follow the mode.
void ShowAfkState(SettingsWidget* panel, Ui::SettingsWidget* ui, bool running) {
    if (CloudPlatform() == 2) {
        panel->AfkHoursStatusToastAndHideWidget(QString::fromUtf8("挂机切换成功"), true);
        panel->EnableAfkStartButton(true);
    }
    ui->pushButton_afk_ok->setText(running ? QString::fromUtf8("停止挂机") : QString::fromUtf8("开始挂机"));
    UpdateAfkUi(running);
    ui->spinBox_h->setEnabled(!running);
    ui->spinBox_min->setEnabled(!running);
}

int64_t MonotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void SettingsWidget::OnAfkPageOpened(bool checked) {
    if (!checked) return;
    const int available = GetValidAfkDuraiton();
    const int hours = available / kOneHour;
    ui->spinBox_h->setMaximum(hours);
    if (afk_running) return;
    ui->spinBox_h->setValue(hours);
    ui->spinBox_min->setValue((available - hours * kOneHour) / 60);
}

void SettingsWidget::EnableAfkStartButton(bool enable) {
    if (enable && !AfkOffered()) return;
    ui->pushButton_afk_ok->setEnabled(enable);
}

int SettingsWidget::GetValidAfkDuraiton() {
    const int remaining = PanelRemainingSeconds();
    return remaining > kOneHour ? remaining - kOneHour : 0;
}

void SettingsWidget::on_pushButton_afk_ok_clicked() {
    if (!GameStarted()) {
        AfkHoursStatusToastAndHideWidget(QString::fromUtf8("游戏中才能挂机，请等待进入游戏"), false);
        return;
    }
    if (PanelRemainingSeconds() <= kOneHour) {
        AfkHoursStatusToastAndHideWidget(QString::fromUtf8("游戏时长不足1小时，不能挂机哦！"), false);
        return;
    }
    ui->pushButton_afk_ok->setEnabled(false);
    if (afk_running)
        CancelAFKMode();
    else
        StartAFKMode();
}

void SettingsWidget::StartAFKMode() {
    const int seconds = ui->spinBox_h->value() * kOneHour + ui->spinBox_min->value() * 60;
    const PanelHost& host = GetPanelHost();
    const int platform = CloudPlatform();
    QString refusal;
    if (seconds == 0) {
        refusal = QString::fromUtf8("请输入有效的挂机时长！");
    } else if (seconds > GetValidAfkDuraiton()) {
        refusal = QString::fromUtf8("您输入的时长超出剩余挂机时长");
    } else if (platform == 1) {
        NotifyAfkToServer(seconds, true);
        if (host.set_afk_duration) host.set_afk_duration(seconds);
    } else if (platform == 2) {
        afk_remaining = seconds;
        OnAfkStartAction();
        if (host.set_afk_duration) host.set_afk_duration(seconds);
    } else {
        refusal = QString::fromUtf8("挂机异常，未知平台");
    }
    if (refusal.isEmpty()) return;
    AfkHoursStatusToastAndHideWidget(refusal, false);
    EnableAfkStartButton(true);
}

void SettingsWidget::CancelAFKMode() {
    UpdateAfkUi(false);
    const int platform = CloudPlatform();
    if (platform == 1)
        NotifyAfkToServer(1, true);
    else if (platform == 2)
        OnAfkEndAction();
}

void SettingsWidget::VrAfk() {
    OnAfkStartAction();
}

void SettingsWidget::HaimaAfk(int seconds) {
    NotifyAfkToServer(seconds, true);
}

void SettingsWidget::NotifyAfkToServer(int seconds, bool start) {
    afk_remaining = seconds;
    zoru::Log(zoru::debug, "通知挂机状态");
    boost::property_tree::ptree body;
    body.put("gameId", std::to_string(GameId()));
    body.put("interval", std::to_string(seconds));
    body.put("releaseFlag", "true");
    DownloadRequest request = DL_ApiPost(kHungUpPath, zoru::PtreeToString(body), 30, 1);
    QPointer<SettingsWidget> self(this);
    request.on_success = [self, start](std::string reply) {
        zoru::LogReply(zoru::debug, "{}", reply);
        if (!self) return;
        const boost::json::value root = zoru::ParseJson(reply);
        const boost::json::object* fields = root.if_object();
        const boost::json::value* code = fields ? fields->if_contains("returnCode") : nullptr;
        if (!code || !code->is_string()) {
            zoru::LogReply(zoru::error, "通知挂机状态的回复无法读取：{}", reply);
        } else if (code->get_string() == "000000") {
            zoru::Log(zoru::debug, "通知挂机状态成功");
            // A stop's reply can come after the update that already ended the mode (countdown -1);
            // starting again then would leave a countdown that never reaches 0.
            if (!start)
                self->OnAfkEndAction();
            else if (self->afk_remaining >= 1)
                self->OnAfkStartAction();
            self->AfkHoursStatusToastAndHideWidget(QString::fromUtf8("挂机切换成功"), true);
        } else {
            zoru::Log(zoru::error, "通知挂机状态失败，{}", std::string(code->get_string()));
            self->AfkHoursStatusToastAndHideWidget(QString::fromUtf8("服务器无响应"), false);
        }
        self->EnableAfkStartButton(true);
    };
    request.on_failure = [self](std::string error) {
        zoru::Log(zoru::error, "通知挂机状态失败，{}", error);
        if (!self) return;
        self->AfkHoursStatusToastAndHideWidget(QString::fromUtf8("服务器无响应"), false);
        self->EnableAfkStartButton(true);
    };
    DL_Request(std::move(request));
}

void SettingsWidget::OnAfkStartAction() {
    const PanelHost& host = GetPanelHost();
    if (host.set_afk_start) host.set_afk_start(MonotonicNow());
    afk_counted = 0;
    afk_running = true;
    ShowAfkState(this, ui, true);
}

void SettingsWidget::OnAfkEndAction() {
    afk_running = false;
    ShowAfkState(this, ui, false);
}

void SettingsWidget::UpdateAfkTimeUi() {
    // A running mode counts on: the whole time chosen ends exactly where an hour of play is left.
    if (PanelRemainingSeconds() <= kOneHour && !afk_running) {
        ui->label_afk->setText(QString::fromUtf8("剩余挂机总时长不足，不能挂机"));
        ui->pushButton_afk_ok->setEnabled(false);
        return;
    }
    if (!GameStarted()) return;
    const PanelHost& host = GetPanelHost();
    // Counted by the clock from the start instant, not by calls: play-time changes call in
    // between, and a busy window calls late. Each second started since the start counts once.
    const int64_t since = MonotonicNow() - (host.afk_start ? host.afk_start() : 0);
    const int passed = static_cast<int>((since + kSecond - 1) / kSecond);
    if (afk_running && afk_remaining >= 0 && passed > afk_counted) {
        const int left = std::max(afk_remaining - (passed - afk_counted), 0);
        afk_counted = passed;
        afk_remaining = left;
        ui->spinBox_h->setValue(left / kOneHour);
        ui->spinBox_min->setValue((left % kOneHour) / 60);
        zoru::Log(zoru::trace, "{} {}", left / kOneHour, (left % kOneHour) / 60);
        if (left == 0) {
            afk_remaining = -1;
            const int64_t elapsed = since / kSecond;
            const int duration = host.afk_duration ? host.afk_duration() : 0;
            zoru::Log(zoru::debug, "afk_duration_total={},duration={}", duration, elapsed);
            if (elapsed + 1 >= duration) {
                zoru::Log(zoru::debug, "挂机时长已到，结束游戏");
                if (host.set_close_game) host.set_close_game(true);
                if (host.request_quit) host.request_quit(false, false);
                return;
            }
            OnAfkEndAction();
        }
    }
    if (ui->label_afk->isVisible()) {
        const int available = GetValidAfkDuraiton();
        ui->label_afk->setText(QString::fromUtf8("剩余挂机总时长： %1小时%2分钟")
                                   .arg(available / kOneHour)
                                   .arg((available % kOneHour) / 60));
    }
}

void SettingsWidget::AfkHoursStatusToastAndHideWidget(QString text, bool close_panel) {
    ui->label_afk_toast->setText(text);
    ui->groupBox_afk_toast->show();
    // One timer for every message: a newer one gets its full 3 s, and a switch that is to close
    // the panel still closes it when another message follows within them.
    auto* timer = findChild<QTimer*>("afk_toast_timer", Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName("afk_toast_timer");
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            ui->groupBox_afk_toast->hide();
            const bool close = timer->property(kClosesPanel).toBool();
            timer->setProperty(kClosesPanel, false);
            if (close) OnOk();
        });
    }
    if (close_panel) timer->setProperty(kClosesPanel, true);
    timer->start(kToastMs);
}

void SettingsWidget::on_afk_wiki_clicked() {
    const PanelHost& host = GetPanelHost();
    if (host.show_wiki) host.show_wiki("019-3");
}
