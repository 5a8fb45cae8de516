// The frameless window's own frame: dragging by the title strip, the window buttons, and what
// maximising, restoring and minimising do to the side panels and the floating pieces.
#include "mainwindow.h"

#include "frameinfowidget.h"
#include "log.h"
#include "promptlogic.h"
#include "ui_mainwindow.h"
#include "window_system.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

QWidget* g_hidden_panel = nullptr;

namespace {

// Rounds half away from zero, as the title strip's hit tests expect.
QPoint Rounded(QPointF p) {
    auto round = [](double v) { return static_cast<int>(v + (v < 0 ? -0.5 : 0.5)); };
    return QPoint(round(p.x()), round(p.y()));
}

}  // namespace

void MainWindow::SetTitleButtonImage(QWidget* button, const QString& image) {
    if (button == ui->checkBox_maximize)
        button->setStyleSheet(QString("QCheckBox::indicator{width:12px;height:12px;}"
                                      "QCheckBox::indicator{image:url(:/res/image/%1);}")
                                  .arg(image));
    else
        button->setStyleSheet(QString("QPushButton{width:12px;height:12px;}"
                                      "QPushButton{border-image:url(:/res/image/%1);}")
                                  .arg(image));
}

void MainWindow::SetMinorWidgetHide(bool hide) {
    if (!hide) {
        if (QWidget* panel = g_hidden_panel ? g_hidden_panel : toolmenu) panel->show();
        return;
    }
    for (QWidget* panel : std::initializer_list<QWidget*>{minor, toolmenu}) {
        if (panel && !panel->isHidden()) {
            panel->hide();
            g_hidden_panel = panel;
        }
    }
}

bool MainWindow::InTitleStrip(QPoint p) const {
    return p.x() >= 1 && p.y() >= 1 && p.x() <= width() - 2 && p.y() <= title_height;
}

bool MainWindow::MouseUnderTitleButtons(QPoint p) const {
    for (const QWidget* button : std::initializer_list<const QWidget*>{
             ui->pushButton_mainclose, ui->checkBox_maximize, ui->pushButton_minimize, ui->pushButton_settings,
             ui->checkBox_afk, ui->checkBox_im, ui->pushButton_myinfo, ui->pushButton_mymail, ui->pushButton_buy,
             ui->checkBox_bluetooth}) {
        if (!button->isVisible()) continue;
        // The buttons sit in the title row's layout; place them in window coordinates.
        const QRect place(button->mapTo(this, QPoint(0, 0)), button->size());
        if (place.contains(p)) return true;
    }
    return false;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint p = Rounded(event->position());
    if (InTitleStrip(p) && !MouseUnderTitleButtons(p)) {
        dragging = true;
        drag_start = Rounded(event->globalPosition());
    }
    QMainWindow::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (Rounded(event->position()) == QPoint(0, 0)) return;
    if (dragging) {
        const QPoint now = Rounded(event->globalPosition());
        move(pos() + (now - drag_start));
        drag_start = now;
    }
    QMainWindow::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = Rounded(event->position());
    // A release on the loading tip belongs to the tip (its click action comes with the tips) and
    // leaves a drag as it was.
    if (!(ui->label_prompt->isVisible() && ui->label_prompt->geometry().contains(p))) dragging = false;
    if (ui->label_prompt->isVisible() && ui->label_prompt->geometry().contains(p) && g_game_prompt)
        g_game_prompt->OnClicked();
    QMainWindow::mouseReleaseEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = Rounded(event->position());
    if (InTitleStrip(p) && !MouseUnderTitleButtons(p)) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }
    QMainWindow::mouseDoubleClickEvent(event);
}

void MainWindow::DockKeyColumn() {
    if (!default_key_widget) return;
    const QRect frame = frameGeometry();
    default_key_widget->setGeometry(QRect(QPoint(frame.right() + 1, frame.top()),
                                          QPoint(frame.right() + 250, frame.bottom())));
}

void MainWindow::PlaceFrameInfo() {
    // The badge is a part of the game page host (or of the page's full-screen window): its place
    // is that widget's corner, wherever the window is.
    if (frame_info_widget) frame_info_widget->move(0, 0);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    PlaceFrameInfo();
    DockKeyColumn();
    QMainWindow::moveEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    game_area_width = width() - 2;
    game_area_height = height() - title_height - 2;
    // Inside the page stack the stack's layout has already placed the page at its origin; moving
    // it to the window's content corner there would push the picture down by the title strip.
    // Apart, the page is a window of its own: the corner is on the screen.
    if (game_widget && ui->stackedWidget->indexOf(game_widget) < 0) {
        game_widget->resize(ui->stackedWidget->size());
        const QPoint corner(1, title_height + 1);
        game_widget->move(game_widget->isWindow() ? mapToGlobal(corner) : corner);
    }
    PlaceFrameInfo();
    emit signal_resized(ui->stackedWidget->geometry());
    DockKeyColumn();
    AdjustPromptPos();
}

void MainWindow::AdjustPromptPos() {
    const int w = ui->label_prompt->width();
    const int h = ui->label_prompt->height();
    ui->label_prompt->move((width() - w) / 2, height() - h - 40);
    ui->label_icon_prompt->move(ui->label_prompt->x() - 25, height() - h - 38);
    ui->groupBox_loading->move((ui->stackedWidget->width() - ui->groupBox_loading->width()) / 2,
                               ui->label_prompt->y() - ui->groupBox_loading->height() - 40);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() != QEvent::WindowStateChange) {
        QMainWindow::changeEvent(event);
        return;
    }
    const Qt::WindowStates old_state = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates state = windowState();
    // The system left full screen on its own: the program's mode follows, and that is all.
    if (is_full_screen && old_state.testFlag(Qt::WindowFullScreen) && !state.testFlag(Qt::WindowFullScreen)) {
        SwitchFullScreen();
        return;
    }
    if (!old_state.testFlag(Qt::WindowMaximized) && state.testFlag(Qt::WindowMaximized)) {
        SetMinorWidgetHide(true);
        ui->checkBox_maximize->setChecked(true);
        SetTitleButtonImage(ui->checkBox_maximize, "basic_normal.png");
        SetTitleButtonImage(ui->pushButton_minimize, "unclick.png");
    } else if (old_state.testFlag(Qt::WindowMaximized) && !state.testFlag(Qt::WindowMaximized)) {
        SetMinorWidgetHide(false);
        ui->checkBox_maximize->setChecked(false);
        SetTitleButtonImage(ui->checkBox_maximize, "max_normal.png");
        SetTitleButtonImage(ui->pushButton_minimize, "mini_normal.png");
    }
    if (state.testFlag(Qt::WindowMinimized)) {
        minimized_by_user = true;
    } else if (minimized_by_user) {
        if (!widgets::kFramelessMinimises) {
            setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint);
            setVisible(true);
        }
        minimized_by_user = false;
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::on_pushButton_minimize_clicked() {
    if (isMaximized()) return;
    MinimizeWindow();
}

void MainWindow::MinimizeWindow() {
    // Where only a framed window minimises, the first restored state change puts the frame back.
    if (!widgets::kFramelessMinimises) setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
    if (frame_info_widget) frame_info_widget->hide();
    showMinimized();
}

void MainWindow::on_checkBox_maximize_clicked(bool checked) {
    if (checked) {
        zoru::Log(zoru::debug, "点击最大化按纽");
        showMaximized();
        ui->checkBox_maximize->setToolTip("向下还原");
    } else {
        zoru::Log(zoru::debug, "点击还原按纽");
        showNormal();
        ui->checkBox_maximize->setToolTip("最大化");
    }
}

void MainWindow::sleep(int ms) {
    // Turns the event loop without keeping a core busy; callers wait as long as they asked.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents,
                                        static_cast<int>(std::max<qint64>(1, ms - clock.elapsed())));
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(10, std::max<qint64>(0, ms - clock.elapsed()))));
    }
}

namespace {

// Watches the three window buttons for the pointer entering or leaving any of them; never consumes.
class TitleHoverFilter : public QObject {
public:
    TitleHoverFilter(QObject* parent, std::function<void(bool)> on_hover)
        : QObject(parent), on_hover_(std::move(on_hover)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            on_hover_(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            on_hover_(false);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> on_hover_;
};

}  // namespace

// state: "normal", "hover" or "click" for all three buttons at once.
void MainWindow::SetTitleButtonLooks(const char* state) {
    const QString s(state);
    SetTitleButtonImage(ui->pushButton_mainclose, "close_" + s + ".png");
    // The minimise images are named "mini_normal", "min_hover" and "min_click".
    SetTitleButtonImage(ui->pushButton_minimize,
                        isMaximized() ? QString("unclick.png") : (s == "normal" ? "mini_" : "min_") + s + ".png");
    SetTitleButtonImage(ui->checkBox_maximize,
                        (ui->checkBox_maximize->isChecked() ? "basic_" : "max_") + s + ".png");
}

void MainWindow::InitTitleButtons() {
    SetTitleButtonLooks("normal");
    auto* filter = new TitleHoverFilter(this, [this](bool entered) { SetTitleButtonLooks(entered ? "hover" : "normal"); });
    for (QWidget* button : std::initializer_list<QWidget*>{ui->pushButton_mainclose, ui->pushButton_minimize,
                                                          ui->checkBox_maximize})
        button->installEventFilter(filter);
    connect(ui->pushButton_mainclose, &QAbstractButton::pressed, this,
            [this] { SetTitleButtonImage(ui->pushButton_mainclose, "close_click.png"); });
    connect(ui->pushButton_minimize, &QAbstractButton::pressed, this, [this] {
        SetTitleButtonImage(ui->pushButton_minimize, isMaximized() ? "unclick.png" : "min_click.png");
    });
    connect(ui->checkBox_maximize, &QAbstractButton::pressed, this, [this] {
        SetTitleButtonImage(ui->checkBox_maximize,
                            ui->checkBox_maximize->isChecked() ? "basic_click.png" : "max_click.png");
    });
    connect(ui->checkBox_maximize, &QAbstractButton::released, this, [this] {
        SetTitleButtonImage(ui->checkBox_maximize,
                            ui->checkBox_maximize->isChecked() ? "basic_normal.png" : "max_normal.png");
    });
}
