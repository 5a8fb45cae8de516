// The main window's side of the in-session panels: the panel host it fills before the panels
// exist, the message box's wiki link and error report, the red point that follows the mail
// button, and the trial-membership overlay.
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "mainwindow.h"
#include "masklayertrailvip.h"
#include "msgbox.h"
#include "mypushbutton.h"
#include "panel_host.h"
#include "panel_pages.h"
#include "promptlogic.h"
#include "session.h"
#include "stats.h"
#include "ui_mainwindow.h"
#include "window_hooks.h"
#include "zoruwidget.h"

namespace {

// Operations the window hooks already carry: the panels reach them there, so each has one road.
template <typename Hook>
Hook WindowHook(Hook PlayerWindowHooks::*member) {
    return [member](auto&&... args) {
        const Hook& hook = GetPlayerWindowHooks().*member;
        if (hook) hook(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace

void MainWindow::SetUpPanels() {
    const QPointer<MainWindow> window(this);
    PanelHost& host = GetPanelHost();
    host.window = [window] { return static_cast<QWidget*>(window.data()); };
    host.cloud_platform = [window] { return window ? static_cast<int>(window->platform) : 0; };
    host.record = []() -> const zoru::GameArgumentsRecord& { return g_game_arguments; };
    // The page calls do nothing while there is no game page.
    host.change_game_quality_setting = [window](int quality, int fps, int video_level, bool flag) {
        if (auto* page = window ? qobject_cast<ZoruWidget*>(window->game_widget) : nullptr)
            page->ChangeGameQualitySetting(quality, fps, video_level, flag);
    };
    host.set_mouse_sensitivity = [window](int value, bool toast) {
        if (auto* page = window ? qobject_cast<ZoruWidget*>(window->game_widget) : nullptr)
            page->SetMouseSensitivity(value, toast);
    };
    host.mouse_lock_shortcut = [window] { return window ? &window->mouse_lock_shortcut : nullptr; };
    host.afk_start = [window] { return window && window->stats ? window->stats->afk_start : 0; };
    host.set_afk_start = [window](int64_t start) {
        if (window && window->stats) window->stats->afk_start = start;
    };
    host.afk_duration = [window] { return window && window->stats ? window->stats->afk_duration : 0; };
    host.set_afk_duration = [window](int duration) {
        if (window && window->stats) window->stats->afk_duration = duration;
    };
    host.remaining_seconds = [window] { return window ? window->game_duration : 0; };
    host.update_afk_ui = [window](bool checked) {
        if (window) window->UpdateAfkUi(checked);
    };
    host.insufficient_time = [window] { return window ? window->insufficient_time : 0; };
    host.game_started = [window] { return window && window->game_started; };
    host.set_close_game = [window](bool close) {
        if (window) window->close_game = close;
    };
    host.clear_guest = [window] {
        if (window) window->guest_user_saved = false;
    };
    host.set_title_tips = [window](const std::string& text) {
        if (!window) return;
        window->title_tips = QString::fromStdString(text);
        if (!window->is_full_screen) window->update();
    };
    host.sleep = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    host.request_quit = WindowHook(&PlayerWindowHooks::request_quit);
    host.show_wiki = WindowHook(&PlayerWindowHooks::show_wiki);
    host.show_wiki2 = [window](const std::string& url, int width, int height, const QString& title) {
        if (window) window->ShowWiki2(url, width, height, title);
    };
    host.set_toast_label_style = WindowHook(&PlayerWindowHooks::set_toast_label_style);
    host.show_latency = WindowHook(&PlayerWindowHooks::show_latency);
    host.show_remaining_time_widget = WindowHook(&PlayerWindowHooks::show_remaining_time_widget);
    FillPanelPages(host);
    // The tips rotate in the loading page's labels, then in the window's title.
    ui->label_icon_prompt->setStyleSheet("image: url(:/res/image/icon_warning.png);");
    (new PromptLogic(ui->label_icon_prompt, ui->label_prompt))->setParent(this);
    host.adjust_prompt_pos = [window] {
        if (window) window->AdjustPromptPos();
    };

    MsgBox::SetWikiHandler([](const std::string& code) {
        if (HasMainWindow() && GetPlayerWindowHooks().show_wiki) GetPlayerWindowHooks().show_wiki(code);
    });
    MsgBox::SetReportHook([window] {
        return MsgBox::ReportTarget{g_game_arguments.game_id, window ? static_cast<int>(window->platform) : 0};
    });

    // The red point sits on the mail button's corner while there is unread mail.
    // The form goes before its widgets do: a late event of the button then changes nothing.
    auto follow_mail = [this] {
        if (!ui) return;
        if (ui->pushButton_mymail->isVisible() && has_unread_mail) {
            ui->label_redpoint->move(ui->pushButton_mymail->pos() + QPoint(27, 10));
            ui->label_redpoint->show();
            ui->label_redpoint->raise();
        } else {
            ui->label_redpoint->hide();
        }
    };
    connect(ui->pushButton_mymail, &MyPushButton::signal_show, this, follow_mail);
    connect(ui->pushButton_mymail, &MyPushButton::signal_move, this, follow_mail);
}

void MainWindow::OnTrialVipAction(int days) {
    auto* mask = new MaskLayerTrailVip(this);
    trial_vip_mask = mask;
    // Over the page stack, as every later resize places it: the title strip stays free.
    mask->setGeometry(ui->stackedWidget->geometry());
    mask->SetTrialVipDays(days);
    connect(this, &MainWindow::signal_resized, mask, &MaskLayerTrailVip::slot_resize);
    mask->show();
    mask->SetAutoCloseTimer(3);
}
