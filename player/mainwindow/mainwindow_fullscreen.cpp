// Full screen: the program's own mode, switched by Alt+Return, the menu, the tool menu and the game
// page's bridge once the game runs; and the game page's own full-screen requests, answered with a
// separate window. The two stay independent of each other.
#include "mainwindow.h"
#include "settingswidget.h"

#include "browser.h"
#include "frameinfowidget.h"
#include "log.h"
#include "service.h"
#include "session.h"
#include "toolparam.h"
#include "trust.h"
#include "ui_mainwindow.h"
#include "window_system.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>

void MainWindow::SwitchFullScreen() {
    zoru::Log(zoru::debug, "SwitchFullScreen");
    if (!game_started) {
        // The toast does not wait, but a request from inside it must not stack a second one.
        if (switching_full_screen) return;
        switching_full_screen = true;
        SetToastLabelStyle("启动游戏后才能切换全屏！", -1);
        switching_full_screen = false;
        return;
    }
    // The page holds the screen on its own: asked to switch, it is that full screen the user sees
    // and leaves. The window's own mode stays as it is, so it never changes under the page.
    if (full_screen_window) {
        full_screen_window->Leave();
        return;
    }
    if (!is_full_screen) {
        zoru::Log(zoru::debug, "开启全屏");
        if (game_widget && game_widget->isVisible() && !game_widget->isFullScreen()) {
            for (QWidget* control : std::initializer_list<QWidget*>{
                     ui->checkBox_bluetooth, ui->pushButton_buy, ui->checkBox_im, ui->pushButton_settings,
                     ui->pushButton_minimize, ui->checkBox_maximize, ui->pushButton_mainclose, ui->checkBox_afk,
                     ui->pushButton_myinfo, ui->pushButton_mymail, ui->label_redpoint})
                control->hide();
            // Covers the screen also where no window manager sizes the window for it.
            widgets::ShowFullScreen(this);
        }
        if (frame_info_widget) frame_info_widget->move(0, 0);
        SetToastLabelStyle("", 3);
        is_full_screen = true;
        if (QLayout* layout = ui->centralWidget->layout()) layout->setContentsMargins(0, 0, 0, 0);
        SetMinorWidgetHide(true);
        if (settings_widget) settings_widget->SetBrightnessMode(true);
        return;
    }
    zoru::Log(zoru::debug, "取消全屏");
    is_full_screen = false;
    if (QLayout* layout = ui->centralWidget->layout()) layout->setContentsMargins(1, 1, 1, 1);
    if (g_service && g_service->IsBikeTrainer()) ui->checkBox_bluetooth->show();
    for (QWidget* control : std::initializer_list<QWidget*>{ui->pushButton_settings, ui->pushButton_minimize,
                                                          ui->checkBox_maximize, ui->pushButton_mainclose})
        control->show();
    if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME) {
        if (g_game_arguments.account_type != 2) {
            ui->pushButton_myinfo->show();
            ui->pushButton_mymail->show();
        }
        ShowBuyIfSatisfy();
    }
    widgets::ShowNormal(this);
    activateWindow();
    PlaceFrameInfo();
    SetMinorWidgetHide(false);
    if (settings_widget) settings_widget->SetBrightnessMode(false);
    if (toast_label && toast_label->parentWidget() == this) PlaceToast();
    // The query sets the mail button's red point again when mail is waiting.
    has_unread_mail = false;
    QueryUnreadMail();
}

void MainWindow::fullScreenRequested(MyWebEngineView* view, QWebEngineFullScreenRequest request) {
    if (request.toggleOn()) {
        zoru::Log(zoru::debug, "开启web全屏");
        // Asked again while the window is there: it only shows again. The view has handed its
        // page to that window meanwhile, so it has no address of its own to judge.
        if (full_screen_window) {
            full_screen_window->showFullScreen();
            full_screen_window->activateWindow();
            return;
        }
        // Only our own pages may take the screen.
        if (!view || !webshell::TrustsRequest(view->page()->url(), request.origin())) {
            zoru::Log(zoru::warning, "拒绝全屏：{}", view ? view->page()->url().toString().toStdString() : "");
            request.reject();
            return;
        }
        request.accept();
        full_screen_window = new FullScreenWindow(view);
        full_screen_window->showFullScreen();
        full_screen_window->activateWindow();
        // Above the game, which is now this window's page, and back on the page's host before the
        // window goes, whoever ends it.
        if (frame_info_widget) frame_info_widget->SitIn(full_screen_window);
        PlaceRemainingTime();
        connect(full_screen_window, &FullScreenWindow::Closing, this, [this] {
            if (frame_info_widget && game_widget) frame_info_widget->SitIn(game_widget);
            // The window is going: the panel goes back to the page stack before the window takes
            // its children with it, and nothing is left pointing at it.
            full_screen_window = nullptr;
            PlaceRemainingTime();
        });
        return;
    }
    zoru::Log(zoru::debug, "取消web全屏");
    request.accept();
    if (full_screen_window) {
        full_screen_window->close();
        delete full_screen_window;
        full_screen_window = nullptr;
    }
}
