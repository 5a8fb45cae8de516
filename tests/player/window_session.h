// A main window's session for in-process tests against the stand-in: the record of one game, a
// fresh account service per test, a plain widget for the game page; counting log lines, waiting for
// the game page host.
#pragma once

#include "log.h"
#include "login_state.h"
#include "mainwindow.h"
#include "report.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "toolparam.h"
#include "wait.h"
#include "workers.h"

#include "../common/log_lines.h"

#include <QTest>

#include <memory>
#include <source_location>

namespace nubilo::test {

// Lines of the player's log whose message contains `text`.
inline int LogCount(const QString& text) {
    int count = 0;
    for (const QString& line : LogLines("player"))
        if (MessageOf(line).contains(text)) ++count;
    return count;
}

// Until the first show's game page host is made: after the window's first paint and the first
// answers of the queue page.
inline bool WaitGamePageHost(const MainWindow* window, int ms = 15000,
                             const std::source_location& where = std::source_location::current()) {
    return WaitUntil(
        "the game page host", [window] { return window->game_widget != nullptr; }, ms, where);
}

// The main window shown at `place` once its game page host is made, for the tests of what the
// window does on the display: no play-time limit (the play-time check would end a running game
// with its box), the queues left alone (each test puts the session where it needs it). Null when it
// did not come up.
inline std::unique_ptr<MainWindow> ShowWindowAt(const QRect& place) {
    g_game_arguments.game_id = 1001;
    g_game_arguments.duration = -1;
    auto window = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    window->setGeometry(place);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !WaitGamePageHost(window.get())) return nullptr;
    window->queue_stage = MainWindow::QueueStage::Ended;
    return window;
}

// Until every statistics event sent so far has reached the stand-in and been answered. Each event
// goes out as a request of its own on whichever worker is free, so one sent later may arrive
// first: a marker sent now is handed to a worker after all of them, and once it has arrived and
// every worker is idle, each of them has been answered.
inline bool WaitStatsDelivered(nubilo::standin::StandIn* standin, int ms = 20000,
                               const std::source_location& where = std::source_location::current()) {
    const auto markers = [standin] {
        int count = 0;
        for (const auto& request : standin->Requests(nubilo::standin::kStatPath))
            if (request.body.contains("\"marker\"")) ++count;
        return count;
    };
    const int before = markers();
    DL_Stat({{"eventtype", "marker"}}, false);
    return WaitUntil(
        "the statistics sent so far",
        [&] { return markers() > before && dl::detail::IdleWorkers() == dl::detail::LiveWorkers(); }, ms,
        where);
}

class WindowSession {
public:
    // Call from initTestCase.
    bool Start() {
        MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
        return standin_.Start();
    }
    // Call from cleanupTestCase.
    void Stop() { standin_.Stop(); }
    // Call from init: game 1001 of an adult in the default edition, nothing scripted or received.
    void Reset() {
        zoru::ResetGameArguments(g_game_arguments);
        g_game_arguments.game_id = 1001;
        // A session without a time limit: with the default of none left, the play-time check's
        // tick (1 s) ends a running game with the end-of-time box, which a busy machine reaches
        // mid-test. Tests of the play time set their own.
        g_game_arguments.duration = -1;
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
        g_is_adult = true;
        service_ = std::make_unique<Service>();
        g_service = service_.get();
        standin_->ClearRequests();
        standin_->ClearScripts();
    }
    // Call from cleanup.
    void End() {
        g_service = nullptr;
        service_.reset();
    }
    nubilo::standin::StandIn* operator->() const { return standin_.operator->(); }

private:
    ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
};

}  // namespace nubilo::test
