// What the launcher does with each message of its queue. The window, the page and the session
// are reached through hooks, which the main window fills and tests replace with recorders.
#pragma once

#include <QString>

#include <boost/property_tree/ptree.hpp>

#include <functional>

namespace zoru {
struct QueueMessage;
}

struct QueueCommandHooks {
    std::function<void()> activate_window;
    std::function<void()> show_maximized;
    std::function<void()> show_normal_if_hidden;
    // At once on the store page, and through the window's queued RunJavaScript.
    std::function<void(const QString&)> run_now;
    std::function<void(const QString&)> run_queued;
    std::function<void(const QString&)> notify_activity;
    std::function<void()> close_transfer_toast;
    std::function<void(const QString&)> show_wiki;
    std::function<void(int)> play_sound;
    // Adds the user's token to login data (may throw on text that does not parse).
    std::function<QString(QString&)> add_token;
    std::function<bool()> page_loaded;
    // Keeps a task for after the home page's first load.
    std::function<void(std::function<void()>)> defer;
    std::function<void()> quit;
    std::function<void(int)> set_game_status;
    // No game any more, queue cancelled.
    std::function<void()> cancel_queue;
    // The player's lock is held (by any player).
    std::function<bool()> player_running;
    // The player process this launcher started has not ended yet.
    std::function<bool()> player_process_running;
    std::function<void(const std::string&)> write_own_queue;
};

class QueueCommands {
public:
    explicit QueueCommands(QueueCommandHooks hooks) : hooks_(std::move(hooks)) {}

    // One message as the reader hands it over: one of the two plain texts, or a JSON command.
    void HandleMessage(const zoru::QueueMessage& message);
    // One JSON command; errors of a command are logged, never raised.
    void OnMessageQueue(const boost::property_tree::ptree& message);

    bool boss_key_hidden() const { return boss_key_hidden_; }
    bool account_queue_shown() const { return account_queue_shown_; }

private:
    void Execute(const std::string& cmd, const boost::property_tree::ptree& message);
    void RunOrDefer(const QString& script);

    QueueCommandHooks hooks_;
    bool boss_key_hidden_ = false;
    bool account_queue_shown_ = false;
};
