// A recording stand-in for what the in-session panels reach: fills every member of the panel
// host, records each call as one line ("RequestQuit(true,false)"), answers from its fields and
// runs scripted account answers. Its window is a real widget with signal_resized(QRect).
#pragma once

#include <QRect>
#include <QShortcut>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gameargs.h"
#include "panel_host.h"

namespace nubilo::test {

class FakePanelWindow : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    // How many receivers signal_resized has.
    int ResizedReceivers() const { return receivers(SIGNAL(signal_resized(QRect))); }

signals:
    void signal_resized(QRect rect);
};

class FakePanelHost {
public:
    FakePanelHost();
    ~FakePanelHost();
    FakePanelHost(const FakePanelHost&) = delete;
    FakePanelHost& operator=(const FakePanelHost&) = delete;

    void Record(const QString& call) { calls.append(call); }
    QStringList Take();

    std::unique_ptr<FakePanelWindow> window;
    std::unique_ptr<QShortcut> mouse_lock;
    zoru::GameArgumentsRecord record{};
    int cloud_platform = 0;  // 0, 1 or 2
    bool has_game_page = true;
    int64_t afk_start = 0;
    int afk_duration = 0;
    int remaining_seconds = 3600;
    int insufficient_time = 300;
    bool game_started = false;
    bool close_game = false;
    bool guest = true;
    // Account answers; the binding and buying runs call `done` when these say so.
    bool fangkuai_game = false;
    bool try_play = false;
    std::optional<bool> fangkuai_binded;
    bool bind_succeeds = false;
    bool buy_succeeds = false;
    QStringList calls;
    // The page windows asked for, and what runs when each closes (RunPageClosed).
    QList<PanelHost::PageWindow> pages;
    std::vector<std::function<void()>> page_closed;
    void RunPageClosed(int index);
};

}  // namespace nubilo::test
