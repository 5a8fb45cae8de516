// The rotating tips: before the game runs in the two labels of the loading page, then in the main
// window's title. Each tip stays up for its own seconds and is shown a limited number of times;
// the chain of one-shot timers pauses ten minutes when every count is used up.
#pragma once

#include <QObject>

#include <vector>

#include "game_tip.h"

class QLabel;
class QTimerEvent;

class PromptLogic : public QObject {
    Q_OBJECT

public:
    PromptLogic(QLabel* icon, QLabel* text);
    ~PromptLogic() override;

    void set_tips(std::vector<tagGAMETIP> loading, std::vector<tagGAMETIP> game);
    void on_enter_game();
    void stop();
    void hide();
    void OnClicked();

    // The running one-shot timer (0: none) and the interval it was started with, in ms.
    int timer_id() const { return timer_id_; }
    int timer_interval() const { return timer_interval_; }
    const tagGAMETIP& current_tip() const { return current_; }
    bool loading_phase() const { return loading_phase_; }

    // The pause after every count is used up.
    static constexpr int kRefillMs = 600000;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void show_tip();
    // Takes one from the count of `tip` in its list, shows a copy and starts its timer.
    void Take(tagGAMETIP& tip);
    void StartTimer(int ms);
    void SendEvent(const char* event_type, const char* description);

    QLabel* icon_;
    QLabel* text_;
    std::vector<tagGAMETIP> loading_tips_;
    std::vector<tagGAMETIP> game_tips_;
    std::vector<tagGAMETIP> active_game_tips_;
    int index_ = 0;
    int timer_id_ = 0;
    bool loading_phase_ = true;
    tagGAMETIP current_;
    int timer_interval_ = 0;
};

// The main window's one prompt logic.
extern PromptLogic* g_game_prompt;
