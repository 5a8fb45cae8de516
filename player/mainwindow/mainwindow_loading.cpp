// The loading page between entering the game and the page's report that it runs: a percentage on
// a timer and, when the game does not start in time, a box that suggests a restart. Also the game
// status report, the latency overlay switch, the once-a-second housekeeping, the tool menu and the
// title tip.
#include <QLabel>
#include <QMovie>
#include <QStackedWidget>
#include <QTimer>

#include "config.h"
#include "download.h"
#include "frameinfowidget.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "promptlogic.h"
#include "report.h"
#include "service.h"
#include "session.h"
#include "settingswidget.h"
#include "stats.h"
#include "sysinfo.h"
#include "toolparam.h"
#include "ui_mainwindow.h"
#include "waittimer.h"
#include "window_system.h"

// Delay between two passes of OnTimeout, read anew each time a pass arms the next, so a change
// counts from the following pass. The tick counts there and the countdown in
// OnInsufficientTimeFilter go by passes, not by the clock: another value here speeds up or slows
// down both.
int MainWindow::housekeeping_ms = 1000;

namespace {

// Covers ticks 1 to 60, about 10 s; OnLoadingTimerEvent then slows to 750 ms, so 100 is reached
// after roughly 40 s.
constexpr int kLoadingStartInterval = 167;
const char* const kPoorNetwork = "由于网络波动或质量较差，建议重启试试（建议：带宽>=20Mbps,延迟<=25ms）！";

// Only %1 is a place marker; the bare percent sign in the small font stays in the text as it is.
QString PercentText(int percent) {
    return QString("%1<font style = 'font-size:18px' >%</font>").arg(percent);
}

void ShowOneButtonBox(const char* text) {
    MsgBox box(text);
    box.SetCustomButton("确定", "");
    box.exec();
}

}  // namespace

// To be called once: a second connection would count every tick twice. loading_timeout keeps the
// value it had when the service variable can't be read.
void MainWindow::InitLoadingTimeOut() {
    connect(loading_timer, &QTimer::timeout, this, &MainWindow::OnLoadingTimerEvent, Qt::DirectConnection);
    int timeout = 0;
    if (DL_GetServiceVar("gameStartTimeout", timeout)) loading_timeout = timeout;
}

void MainWindow::StartLoading() {
    // Each loading counts from its own start; a wait before it is no part of it.
    loading_ticks = 0;
    loading_overtime_ticks = 0;
    // The interval is given again because an earlier loading may have left the timer at 750 or
    // 1000 ms.
    loading_timer->start(kLoadingStartInterval);
}

// The line shows 1 to 99 while ticks come in; 100 is written only when the wait is given up or the
// status changes. From tick 100 on, loading_overtime_ticks decides: with loading_timeout 90,
// overtime counts 0 to 29 wait another second each, and count 30 stops the timer and opens the
// box. A timeout of 60 or less gives no extra wait.
void MainWindow::OnLoadingTimerEvent() {
    const int32_t old = loading_ticks++;
    const int32_t n = old + 1;
    if (old <= 98) ui->progressBar_label->setText(PercentText(n));
    // A queue request being retried keeps its word on the line.
    if (ui->label_loading->text().isEmpty()) ui->label_loading->hide();
    if (n == 60) loading_timer->setInterval(750);
    if (n < 100) return;
    const int32_t over = loading_overtime_ticks++;
    if (loading_timeout > over + 60) {
        loading_timer->setInterval(1000);
        return;
    }
    // Stopped before the box opens, since exec runs an event loop in which further ticks would
    // open more boxes.
    loading_timer->stop();
    ui->progressBar_label->setText(PercentText(100));
    if (g_service && g_service->IsQuitting()) return;
    if (stats) stats->StatError("", "", "", "网络质量差", kPoorNetwork, false);
    MsgBox box(kPoorNetwork, this);
    // Only a player the launcher started is started again by it on the restart exit code.
    const bool can_restart = !g_shop_skipped && zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME;
    box.SetCustomButton(can_restart ? "重启" : "关闭", can_restart ? "关闭" : "");
    box.SetCloseDoneCode(2);
    // Lets change_game_status close the box when the game starts while exec is still waiting here.
    loading_timeout_box = &box;
    const int answer = box.exec();
    // Code 2 means the box was closed, by its close button or by the game starting: the player
    // goes on, with the loading timer stopped.
    if (answer == 2) return;
    // Without can_restart the first button reads "关闭", so the same answer 1 must lead to a plain
    // quit.
    restart_session = can_restart && answer == 1;
    RequestQuit(false, false);
}

// Status 2 brings up the running game and status 1 the queue page; any other status only ends the
// loading display in the lines at the bottom, which all of them reach.
void MainWindow::change_game_status(PLAYER_STATUS status) {
    if (ui->progressBar_label->isVisible()) ui->progressBar_label->setText("100%");
    game_status = status;
    if (status == PLAYER_STATUS(2)) {
        // "关闭" would quit the running game: the box goes as the close button would have it.
        if (loading_timeout_box) loading_timeout_box->done(2);
        if (game_widget) {
            JoinGamePage();
            game_widget->resize(ui->stackedWidget->size());
            // The running game shows the game page.
            ui->stackedWidget->setCurrentWidget(game_widget);
        }
        if (QMovie* movie = ui->rocket_splash->movie()) movie->stop();
        ui->rocket_splash->hide();
        // From here on OnInsufficientTimeFilter counts play time and the tool menu stops answering
        // with "start the game first" boxes. Going back to the queue does not clear it here.
        game_started = true;
        if (g_game_prompt) {
            g_game_prompt->hide();
            g_game_prompt->stop();
            g_game_prompt->on_enter_game();
        }
        if (zoru::GetPrivateIniInt("display_latency", 0) == 1) ShowLatency(true);
        if (isHidden() || isMinimized() || widgets::Withdrawn(this)) BringToFront();
        has_unread_mail = false;
        QueryUnreadMail();
        if (zoru::GetSeverityLevel() == 0) {
            // Posted rather than run here: exec would block, and the loading labels below would
            // stay up behind the box until it was answered.
            QTimer::singleShot(0, this, [] {
                MsgBox box("当前设定的日志级别过低，可能会造成游戏卡顿。");
                box.SetTitle("警告");
                box.SetIconType(MsgBox::MsgBoxIcon_Attention);
                box.SetCustomButton("好的", "");
                box.exec();
            });
        }
    } else if (status == PLAYER_STATUS(1)) {
        zoru::Log(zoru::debug, "游戏窗口切换排队");
        QMovie* old = ui->rocket_splash->movie();
        if (old) old->stop();
        const bool animated = QMovie::supportedFormats().contains("apng");
        // Without an apng handler the format is left empty, and QMovie works it out from the
        // content.
        auto* waiting = new QMovie(":/res/image/splash_waiting.png", animated ? "apng" : QByteArray(), this);
        waiting->setScaledSize(QSize(50, 50));
        ui->rocket_splash->setMovie(waiting);
        // The label has let go of the old movie; nothing else shows it again.
        delete old;
        waiting->start();
        ui->stackedWidget->setCurrentIndex(0);
    }
    if (loading_timer->isActive()) loading_timer->stop();
    ui->progressBar_label->hide();
    ui->label_loading->hide();
    if (splash_label) splash_label->hide();
}

// Hiding takes effect at once, and the remaining-time panel forces it whatever was asked. Turning
// on only sets the flag; while the boss key hides the player, the widget instead joins
// hidden_windows, which OnHotKeyHideEvent shows on return.
void MainWindow::ShowLatency(bool show) {
    if (!frame_info_widget) return;
    if (remaining_time_widget || !show || !game_widget) {
        zoru::Log(zoru::debug, "隐藏延迟");
        frame_info_widget->hide();
        frame_info_widget->latency_enabled = 0;
    } else if (hot_key_hidden) {
        hidden_windows.append(frame_info_widget);
        frame_info_widget->pending_show = 1;
    } else {
        zoru::Log(zoru::debug, "显示延迟");
        frame_info_widget->latency_enabled = 1;
    }
}

// Each pass arms the next one at its end, so a slow pass delays the next, and returning early on
// quit ends the chain for good. Tick 0 satisfies both remainders, so the first pass already
// measures the processor and asks for mail.
void MainWindow::OnTimeout() {
    if (g_service && g_service->IsQuitting()) return;
    OnInsufficientTimeFilter();
    if (housekeeping_ticks % 60 == 0) {
        const double cpu = zoru::GetCPUUsageRate();
        if (cpu >= 0.15) zoru::Log(zoru::debug, "cpu={}", cpu);
    }
    if (housekeeping_ticks % 5 == 0) QueryUnreadMail();
    ++housekeeping_ticks;
    QTimer::singleShot(housekeeping_ms, zoru::WaitTimerType(housekeeping_ms), this, &MainWindow::OnTimeout);
}

// Reverses case 0 of slot_toolmenu. The window changes by the difference of the two bars, so the
// game area keeps its width: with bars of 20 and 60, a 1000 wide window becomes 1040, and 1000
// again when the menu folds.
void MainWindow::slot_minor() {
    if (!minor || !toolmenu) return;
    resize(width() - minor->width() + toolmenu->width(), height());
    minor->hide();
    toolmenu->show();
}

void MainWindow::slot_toolmenu(ToolMenuSignalType type) {
    slot_toolmenu(type, false);
}

// The bool is ignored. Cases that open a box show the tool menu first, as the box blocks until it
// is answered.
void MainWindow::slot_toolmenu(ToolMenuSignalType type, bool) {
    auto show_menu = [this] {
        if (toolmenu) toolmenu->show();
    };
    switch (static_cast<int>(type)) {
        case 0:
            if (!minor || !toolmenu) return;
            resize(width() - toolmenu->width() + minor->width(), height());
            toolmenu->hide();
            minor->show();
            break;
        case 1:
            show_menu();
            ShowOneButtonBox("启动游戏后才能修改游戏的键位设置！");
            break;
        case 2:
            if (game_started) {
                zoru::Log(zoru::debug, "点击锁定鼠标");
            } else {
                show_menu();
                ShowOneButtonBox("启动游戏后才能锁定鼠标！");
            }
            break;
        case 3:
            SwitchFullScreen();
            break;
        case 4:
            if (settings_widget) {
                settings_widget->SetUpdateFeedbackMode();
                ShowSettingsPanel();
            }
            break;
        case 5:
            RequestQuit(true, false);
            break;
        case 9:
            if (!game_started) {
                show_menu();
                ShowOneButtonBox("启动游戏后才能旋转屏幕！");
            }
            break;
        default:
            break;
    }
}

void MainWindow::set_title_tips(std::string tip) {
    title_tips = QString::fromStdString(tip);
    // Only the title strip is repainted, at once; paintEvent draws the tip there. In full screen
    // the text is just kept for a later paint.
    if (!isFullScreen()) repaint(0, 0, width(), title_height);
}
