// Where the game page host lives. While a web view is a child of the window, every repaint of any
// widget of the window (the queue clock, the waiting animation) is composed through OpenGL, the
// whole window each time; in software rendering that costs a good part of a core while the user
// only waits. So the host is a hidden window of its own until the game page shows, still this
// window's child object: its page loads, runs and keeps its bridge meanwhile, and nothing is
// reloaded when it joins the page stack or leaves it again.
#include "mainwindow.h"

#include <QStackedWidget>

#include "log.h"
#include "ui_mainwindow.h"

namespace {

// The host's own window kind (the game page host sets the same), hidden while apart.
constexpr Qt::WindowFlags kApart = Qt::Dialog | Qt::FramelessWindowHint;

}  // namespace

void MainWindow::PlaceGamePage() {
    // Whatever road leaves the game page (a re-queue, a queue command), the host leaves with it.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this] {
        if (ui->stackedWidget->currentWidget() != game_widget) LeaveGamePage();
    });
    // A game that already runs when the window is first shown shows its page at once.
    if (game_status == PLAYER_STATUS(2)) {
        JoinGamePage();
        ui->stackedWidget->setCurrentWidget(game_widget);
        return;
    }
    LeaveGamePage();
}

void MainWindow::JoinGamePage() {
    if (!game_widget || ui->stackedWidget->indexOf(game_widget) >= 0) return;
    ui->stackedWidget->addWidget(game_widget);
    game_widget->resize(ui->stackedWidget->size());
    zoru::Log(zoru::debug, "游戏页面加入主窗口");
}

void MainWindow::LeaveGamePage() {
    if (!game_widget) return;
    const bool joined = ui->stackedWidget->indexOf(game_widget) >= 0;
    if (joined) ui->stackedWidget->removeWidget(game_widget);
    if (!game_widget->isWindow()) {
        game_widget->setParent(this, kApart);
        // The page keeps the game area's size, so joining again lays nothing out anew.
        game_widget->resize(ui->stackedWidget->size());
    }
    if (joined) zoru::Log(zoru::debug, "游戏页面离开主窗口");
}
