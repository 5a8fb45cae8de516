// What the main window does with keys, focus and short notices around the running game: the
// window's own keys, the floating toast, the boss key that hides the whole player, focus, the
// away-from-keyboard box and the Bluetooth box.
#include "mainwindow.h"
#include "settingswidget.h"

#include "config.h"
#include "frameinfowidget.h"
#include "fullscreen_key.h"
#include "log.h"
#include "notice_window.h"
#include "ui_mainwindow.h"
#include "window_hooks.h"
#include "window_system.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// The boss key minimised the window itself, so bringing the player back undoes only that.
bool boss_key_minimized = false;
// The boss key muted the game; showing again unmutes it.
bool boss_key_muted = false;

constexpr const char* kToastStyle = "border-radius: 5px;background-color: rgba(28, 30, 29, 247);";
constexpr const char* kToastLineStyle = "font-size: 14px;color: rgba(247,251,255,179);";
// Space between the remaining-time panel and a toast placed below it.
constexpr int kToastBelowPanel = 6;

void SetToastFont(QLabel* label) {
    QFont font("Microsoft YaHei");
    font.setPointSize(14);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setScaledContents(true);
}

}  // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) return OnKeyPressEvent(static_cast<QKeyEvent*>(event));
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::OnKeyPressEvent(QKeyEvent* event) {
    zoru::Log(zoru::debug, "键码：{}", event->key());
    // Held down, the chord repeats: full screen switches once per press.
    if (event->modifiers() == Qt::AltModifier && (event->key() == Qt::Key_Return) && !event->isAutoRepeat()) {
        SwitchFullScreen();
        return true;
    }
    // The Meta key alone: its own press may carry the Meta modifier, depending on the platform.
    if ((event->modifiers() & ~Qt::MetaModifier) == Qt::NoModifier && event->key() == Qt::Key_Meta && platform == 0 && game_widget &&
        isVisible() && (isFullScreen() || game_widget->isFullScreen())) {
        SwitchFullScreen();
        return true;
    }
    return false;
}

void MainWindow::ToastLabelInit() {
    toast_label = new QLabel(this);
    toast_label->setWindowFlags(widgets::kNoticeWindow);
    toast_label->setAttribute(Qt::WA_TranslucentBackground);
    toast_label->setFixedSize(260, 70);
    toast_label->setStyleSheet(kToastStyle);
    toast_label->hide();

    toast_text_label = new QLabel(toast_label);
    toast_text_label->setFixedSize(260, 70);
    toast_text_label->setAlignment(Qt::AlignCenter);
    toast_text_label->setWordWrap(true);
    toast_text_label->setMargin(15);
    toast_text_label->setStyleSheet(QString(kToastStyle) + kToastLineStyle);
    SetToastFont(toast_text_label);

    toast_key_label = new QLabel(toast_label);
    toast_key_label->setGeometry(50, 20, 95, 30);
    toast_key_label->setStyleSheet(QString("image: url(:/new_png/png/%1);").arg(FullScreenKeyPicture()));

    toast_press_label = new QLabel(toast_label);
    toast_press_label->setGeometry(20, 27, 15, 19);
    toast_press_label->setAlignment(Qt::AlignCenter);
    toast_press_label->setStyleSheet(kToastLineStyle);
    toast_press_label->setText("按");
    SetToastFont(toast_press_label);

    toast_action_label = new QLabel(toast_label);
    toast_action_label->move(159, 27);
    toast_action_label->setAlignment(Qt::AlignCenter);
    toast_action_label->setStyleSheet(kToastLineStyle);
    toast_action_label->setText("退出全屏模式");
    SetToastFont(toast_action_label);

    connect(toast_timer, &QTimer::timeout, this, [this] {
        toast_timer->stop();
        if (toast_label) toast_label->hide();
    });
}

void MainWindow::PlaceToast() {
    // Full screen is asked for just before the hint shows, and the window manager applies it later:
    // the hint goes where the window will be, the whole screen.
    const QScreen* shown_on = screen();
    const bool full = windowState() & Qt::WindowFullScreen;
    const QRect area = full && shown_on ? shown_on->geometry() : QRect(mapToGlobal(QPoint(0, 0)), size());
    int y = static_cast<int>(area.height() * 0.057);
    // The remaining-time panel stands at the top of the page too: the toast goes below it while it
    // shows, so that neither hides the other.
    if (remaining_time_widget && remaining_time_widget->isVisible()) {
        const QRect panel(remaining_time_widget->mapToGlobal(QPoint(0, 0)), remaining_time_widget->size());
        y = std::max(y, panel.bottom() + 1 + kToastBelowPanel - area.top());
    }
    toast_label->move(area.topLeft() + QPoint((area.width() - toast_label->width()) / 2, y));
}

void MainWindow::SetToastLabelStyle(QString text, int type) {
    if (!isVisible()) return;
    if (!toast_label || !toast_key_label || !toast_press_label || !toast_action_label || !toast_text_label) {
        zoru::Log(zoru::debug, "-----MainWindow::SetToastLabelStyle-----:Toast labels need to initialize");
        return;
    }
    toast_press_label->hide();
    toast_key_label->hide();
    toast_action_label->hide();
    toast_timer->start(3000);
    auto key_hint = [this](const QString& image, const char* action) {
        toast_press_label->setText("按");
        toast_key_label->setStyleSheet(QString("image: url(:/new_png/png/%1);").arg(image));
        toast_action_label->setText(action);
        toast_action_label->adjustSize();
        toast_text_label->setText("");
        toast_press_label->show();
        toast_key_label->show();
        toast_action_label->show();
    };
    if (type == -1) {
        toast_text_label->setText(text);
    } else if (type == 2) {
        const QString key = mouse_lock_shortcut.key().toString();
        if (key != "F2")
            toast_text_label->setText("按 " + key + " 解除鼠标锁定");
        else
            key_hint("f2 pic.png", "解除鼠标锁定");
    } else if (type == 3) {
        key_hint(FullScreenKeyPicture(), "退出全屏模式");
    }
    PlaceToast();
    toast_label->raise();
    toast_label->show();
}

void MainWindow::OnHotKeyHideEvent(bool hide) {
    if (hide) {
        hot_key_hidden = true;
        // A window the window system holds nowhere has nothing to minimise; minimised while not
        // on the display, it would be reported minimised again after it is shown.
        if (!isMinimized() && !widgets::Withdrawn(this)) {
            boss_key_minimized = true;
            showMinimized();
        }
        setVisible(false);
        if (toolmenu && !toolmenu->IsVolumeMuted()) {
            boss_key_muted = true;
            toolmenu->SetVolumeMuted(true);
        }
        hidden_windows.clear();
        return;
    }
    hot_key_hidden = false;
    // Held nowhere by the window system while still counted as shown: mapped anew. A window shown
    // only now is mapped by its manager meanwhile, and not a second time.
    const bool withdrawn = !isHidden() && widgets::Withdrawn(this);
    if (withdrawn) widgets::MapAgain(this);
    show();
    widgets::KeepMapping(this, withdrawn);
    if (boss_key_minimized) {
        boss_key_minimized = false;
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    if (boss_key_muted) {
        boss_key_muted = false;
        if (toolmenu) toolmenu->SetVolumeMuted(false);
    }
    const QWidgetList top_levels = QApplication::topLevelWidgets();
    // The frame-rate badge is listed too, a part of the game page rather than a window.
    for (const QPointer<QWidget>& window : hidden_windows)
        if (window && (!window->isWindow() || top_levels.contains(window.data()))) window->setVisible(true);
}

void MainWindow::focusInEvent(QFocusEvent* event) {
    if (is_full_screen && settings_widget) settings_widget->SetBrightnessMode(true);
    // Only over a running game: the queue pages have no frames to tell.
    if (zoru::GetPrivateIniInt("display_latency", 0) == 1 && frame_info_widget && GameShowing()) {
        frame_info_widget->show();
        frame_info_widget->raise();  // above the game page
    }
    QMainWindow::focusInEvent(event);
}

void MainWindow::focusOutEvent(QFocusEvent* event) {
    if (is_full_screen && settings_widget) settings_widget->SetBrightnessMode(false);
    QMainWindow::focusOutEvent(event);
}

void MainWindow::OnAfkDurationFilter() {
    // The box stays hidden; its enabled state and tip tell the settings panel what is possible.
    const bool enough = game_duration > 60;
    ui->checkBox_afk->setEnabled(enough);
    ui->checkBox_afk->setToolTip(enough ? "挂机" : "挂机需剩余游戏时长大于1小时");
    if (settings_widget) settings_widget->UpdateAfkTimeUi();
}

void MainWindow::UpdateAfkUi(bool checked) {
    ui->checkBox_afk->setChecked(checked);
}

void MainWindow::on_checkBox_bluetooth_clicked(bool checked) {
    // A click never changes the box; it opens the help page.
    ui->checkBox_bluetooth->setChecked(!checked);
    const PlayerWindowHooks& windows = GetPlayerWindowHooks();
    if (windows.show_wiki) windows.show_wiki("6-3-82-1");
}
