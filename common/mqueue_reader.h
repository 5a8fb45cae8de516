// The reader of a program's own message queue: one thread that creates the queue, waits for
// messages and hands each one to the GUI thread; the launcher and the player differ only in the
// options below.
#pragma once

#include <QObject>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zoru {

struct QueueMessage {
    std::string text;  // the bytes as received
    bool is_json = false;
    boost::property_tree::ptree json;  // the parsed text when is_json
};

struct MessageQueueReaderOptions {
    std::string base_name;                    // before the edition suffix
    std::string end_cmd;                      // the "cmd" after which the reader ends
    std::vector<std::string> plain_texts;     // handed over as they are, not parsed
    std::vector<std::string> plain_prefixes;  // likewise for texts that begin so
    // The log lines, each program its own. The start of the reader's thread.
    std::function<void()> log_started;
    // The end of the reader (after the end command, a queue
    // failure or Stop); empty: no line.
    std::function<void()> log_exit;
    // A failure of the queue (creation, receive), with the queue's name and the error text.
    std::function<void(const std::string& name, const std::string& what)> log_failure;
    // Logs a message skipped as not JSON, with the parser's error and the message; unset: log_failure.
    std::function<void(const std::string& what, const std::string& text)> log_skipped;
    // Every text received, before it is looked at; empty: no line.
    std::function<void(const std::string& text)> log_received;
};

// The player reads "zoru_game_player_message_queue" and ends after "player closing".
MessageQueueReaderOptions PlayerReaderOptions();
// The launcher reads "zoru_game_message_queue", passes two plain texts and ends after "QuitMQ".
MessageQueueReaderOptions LauncherReaderOptions();

class MessageQueueReader {
public:
    using Handler = std::function<void(const QueueMessage&)>;

    // `handler` runs on the thread of `context`, which must outlive the reader; calls still queued
    // when `context` is destroyed are dropped.
    MessageQueueReader(MessageQueueReaderOptions options, QObject* context, Handler handler);
    // Stops the thread (see Stop) and waits for it.
    ~MessageQueueReader();
    MessageQueueReader(const MessageQueueReader&) = delete;
    MessageQueueReader& operator=(const MessageQueueReader&) = delete;

    // Starts the thread and returns once the queue has been created (true) or has failed.
    bool Start();
    // Ends the loop within a fraction of a second without an end command; the queue is removed.
    void Stop();
    bool Running() const { return running_.load(); }
    // The queue's name, which changes when the names are renewed (RenewSharedNames).
    std::string Name() const;

private:
    void Run(const std::function<void(bool)>& created);
    // After a wake: moves `queue` to the current name when the names were renewed, handing over
    // what is left under the old one; true when that held the end command.
    bool Follow(std::shared_ptr<boost::interprocess::message_queue>& queue, std::span<char> buffer);
    void SetName(std::string name);
    // Hands one message over; true when it was the end command.
    bool Deliver(std::string text);

    const MessageQueueReaderOptions options_;
    // Set before Start() returns; written by the reader's thread when the names are renewed.
    std::string name_;
    QObject* const context_;
    const Handler handler_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    // Guards the name and the open queue (which Stop() uses to wake the reader).
    mutable std::mutex queue_mutex_;
    std::shared_ptr<boost::interprocess::message_queue> queue_;
    std::thread thread_;
};

}  // namespace zoru
