// When the game page host is made, and where it lives. The host starts the web engine, so it is
// made only after the queue page shows; it is a hidden window of its own until the game page
// shows, still this window's child object: its page loads, runs and keeps its bridge meanwhile,
// and nothing is reloaded when it joins the page stack or leaves it again.
#include "mainwindow.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "download.h"
#include "frameinfowidget.h"
#include "log.h"
#include "mqueue.h"
#include "stats.h"
#include "ui_mainwindow.h"
#include "view_drawing.h"
#include "zoruwidget.h"

namespace {

// The host's own window kind (the game page host sets the same), hidden while apart.
constexpr Qt::WindowFlags kApart = Qt::Dialog | Qt::FramelessWindowHint;
// Window systems whose windows Qt composes through OpenGL when they hold an OpenGL-drawn child.
constexpr const char* kOpenGLWindowSystems[] = {"xcb", "wayland", "windows", "cocoa"};

// The page's view draws through OpenGL here: the views do, the window system composes such windows
// and the context the web engine shares works.
bool GamePageDrawsThroughOpenGL() {
    if (!webshell::ChooseViewDrawing()) return false;
    const QString platform = QGuiApplication::platformName();
    const bool composes = std::any_of(std::begin(kOpenGLWindowSystems), std::end(kOpenGLWindowSystems),
                                      [&](const char* system) { return platform.startsWith(system); });
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    return composes && shared && shared->isValid();
}

// Whether the page runs the game: true only from a page that says so.
constexpr const char* kRunningQuestion = "typeof isGameRunning === 'function' && isGameRunning() === true";

}  // namespace

int MainWindow::game_page_latest_ms = 3000;

void MainWindow::ComposeLikeTheGamePage() {
    // The page's web view draws through OpenGL, and so must the window that holds it. A window
    // made for plain drawing is destroyed and made anew when such a view first joins it: a new
    // native window, mapped again, for a moment none or a half-painted one on the display. An
    // OpenGL widget in the window when it is first made gives it that kind once; it never shows.
    // Elsewhere the window stays a plain one: an OpenGL one that cannot compose would not draw.
    if (!GamePageDrawsThroughOpenGL()) return;
    auto* kind = new QOpenGLWidget(ui->stackedWidget);
    kind->setObjectName("game_page_kind");
    kind->hide();
}

void MainWindow::HoldGamePageFor(DownloadRequest& request, GamePageWait wait) {
    if (game_widget || !early_stats) return;
    game_page_waits |= wait;
    const QPointer<MainWindow> window(this);
    for (auto* answer : {&request.on_success, &request.on_failure}) {
        *answer = [window, wait, then = std::move(*answer)](std::string text) {
            if (then) then(std::move(text));
            if (window) window->GamePageWaitOver(wait);
        };
    }
}

void MainWindow::GamePageWaitOver(GamePageWait wait) {
    if (!(game_page_waits & wait)) return;
    game_page_waits &= ~wait;
    // One turn later: the paint reaches the screen, the answer's page is painted first.
    if (game_page_waits == 0) QTimer::singleShot(0, this, &MainWindow::MakeGamePage);
}

void MainWindow::MakeGamePage() {
    // Only the first show's session makes one, once, and not for a session that ends.
    if (game_widget || !early_stats || QueueQuitting()) return;
    game_page_waits = 0;
    const QPoint corner = mapToGlobal(QPoint(1, title_height + 1));
    game_widget = make_game_page(this);
    auto* part = static_cast<Nubilo*>(game_widget->qt_metacast("Nubilo"));
    // What the panels set meanwhile is kept.
    if (part && early_stats) *part = *early_stats;
    stats = part;
    early_stats.reset();
    game_widget->move(corner);
    game_widget->setWindowTitle("zoru_player");
    frame_info_widget = new FrameInfoWidget(game_widget);
    frame_info_widget->hide();
    frame_info_widget->SitIn(game_widget);
    // It joins the page stack when the game page shows; the queue pages show meanwhile.
    PlaceGamePage();
    game_widget->installEventFilter(this);
    // The host tells the launcher that its page runs (3) as it is made; a queue that told its state
    // before tells it again, so the launcher ends with the queue's word, as when the host came first.
    const int queue_status = QueuePassed() ? 2 : queue_phase != 0 ? 1 : 0;
    if (queue_status != 0) {
        boost::property_tree::ptree status;
        status.put("cmd", "StatusChanged");
        status.put("status", queue_status);
        zoru::WriteShopMQ(status);
    }
}

void MainWindow::ShowGameOnceRunning() {
    if (std::exchange(stream_reported_early, false)) {
        change_game_status(PLAYER_STATUS(2));
        return;
    }
    auto* page = qobject_cast<ZoruWidget*>(game_widget);
    if (!page) return;  // a page made later reports once it runs, the game entered by then
    // A page without the question answers nothing, and its own report is awaited as before.
    page->RunJavaScript(kRunningQuestion, [window = QPointer<MainWindow>(this)](const QVariant& running) {
        if (!window || running != QVariant(true) || !window->GameEntered() ||
            window->game_status == PLAYER_STATUS(2))
            return;
        zoru::Log(zoru::debug, "游戏页面已在运行，显示游戏画面");
        window->change_game_status(PLAYER_STATUS(2));
    });
}

void MainWindow::PlaceGamePage() {
    // Whatever road leaves the game page (a re-queue, a queue command), the host leaves with it.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this] {
        if (ui->stackedWidget->currentWidget() != game_widget) LeaveGamePage();
    });
    // A game that already runs when the host is made shows its page at once.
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
    // The badge tells a running game's frames; the pages shown instead have none. The next
    // running game switches it on again.
    if (frame_info_widget) {
        frame_info_widget->hide();
        frame_info_widget->latency_enabled = 0;
    }
    if (joined) zoru::Log(zoru::debug, "游戏页面离开主窗口");
}

bool MainWindow::GameShowing() const {
    return game_started && game_widget && ui->stackedWidget->currentWidget() == game_widget;
}
