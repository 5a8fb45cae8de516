#include "mqueue_reader.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>

#include "excerpt.h"
#include "ipcname.h"
#include "log.h"
#include "mqueue.h"
#include "text.h"

namespace zoru {

namespace bip = boost::interprocess;

MessageQueueReaderOptions PlayerReaderOptions() {
    MessageQueueReaderOptions options;
    options.base_name = kGameQueue;
    options.end_cmd = "player closing";
    options.log_started = [] { Log(debug, "MQ线程已启动"); };
    options.log_exit = [] { Log(debug, "MQ线程已退出"); };
    options.log_failure = [](const std::string&, const std::string& what) {
        LogFromPeer(error, "MessageQueueFunc异常：{}", what);
    };
    // One bad message is no queue error: it is named as skipped, with what the peer sent.
    options.log_skipped = [](const std::string& what, const std::string& text) {
        LogFromPeer(error, "MessageQueueFunc：消息不是JSON，已跳过：{}；{}", what, LogExcerpt(text, 256));
    };
    return options;
}

MessageQueueReaderOptions LauncherReaderOptions() {
    MessageQueueReaderOptions options;
    options.base_name = kShopQueue;
    options.end_cmd = "QuitMQ";
    options.plain_texts = {"show main window"};
    options.plain_prefixes = {"RudoRezu download window"};
    options.log_started = [] { Log(info, "MQ线程已启动"); };
    options.log_exit = [] { Log(info, "退出MQ线程"); };
    options.log_failure = [](const std::string&, const std::string& what) {
        LogFromPeer(error, "MQ异常：{}", what);
    };
    options.log_skipped = [](const std::string& what, const std::string&) {
        LogFromPeer(error, "MessageQueueFunc: {}, {}", 627, what);
    };
    options.log_received = [](const std::string& text) {
        LogFromPeer(debug, "ShopMQ<= {}", LogExcerpt(text));
    };
    return options;
}

MessageQueueReader::MessageQueueReader(MessageQueueReaderOptions options, QObject* context, Handler handler)
    : options_(std::move(options)),
      name_(QueueName(options_.base_name)),
      context_(context),
      handler_(std::move(handler)) {}

MessageQueueReader::~MessageQueueReader() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

bool MessageQueueReader::Start() {
    if (thread_.joinable()) return false;
    auto created = std::make_shared<std::promise<bool>>();
    std::future<bool> result = created->get_future();
    running_.store(true);
    thread_ = std::thread([this, created] { Run([created](bool ok) { created->set_value(ok); }); });
    return result.get();
}

void MessageQueueReader::Stop() {
    stop_.store(true);
    // The reader waits on its queue without a time limit; an empty message wakes it. On a full
    // queue none is needed: the reader is busy then and sees the flag before it waits again.
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!queue_) return;
    try {
        queue_->try_send("", 0, 0);
    } catch (const std::exception&) {
    }
}

void MessageQueueReader::Run(const std::function<void(bool)>& created) {
    if (options_.log_started) options_.log_started();
    std::shared_ptr<bip::message_queue> queue;
    try {
        try {
            queue = CreateQueue(name_);
        } catch (const bip::interprocess_exception& e) {
            // Another user made an object at the name: all names change and the new one is tried.
            if (!ForeignObject(e) || !RenewSharedNames()) throw;
            SetName(QueueName(options_.base_name));
            queue = CreateQueue(name_);
        }
    } catch (const std::exception& e) {
        options_.log_failure(name_, e.what());
        if (options_.log_exit) options_.log_exit();
        running_.store(false);
        created(false);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_ = queue;
    }
    created(true);
    // Exactly one slot long: a message is its received size, never a zero-terminated text.
    std::array<char, kQueueMessageSize> buffer;
    try {
        // An idle reader sleeps until a message comes: Stop() sends one.
        while (!stop_.load()) {
            size_t received = 0;
            unsigned int priority = 0;
            queue->receive(buffer.data(), buffer.size(), received, priority);
            if (stop_.load()) break;
            // An empty message only wakes the reader, to move when the names were renewed.
            if (received == 0 ? Follow(queue, buffer) : Deliver(std::string(buffer.data(), received))) break;
        }
    } catch (const std::exception& e) {
        options_.log_failure(name_, e.what());
    }
    {
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_.reset();
    }
    queue.reset();
    RemoveQueue(name_);
    if (options_.log_exit) options_.log_exit();
    running_.store(false);
}

bool MessageQueueReader::Follow(std::shared_ptr<bip::message_queue>& queue, std::span<char> buffer) {
    const std::string now = QueueName(options_.base_name);
    if (now == name_) return false;
    std::shared_ptr<bip::message_queue> old_queue;
    try {
        old_queue = OpenOrCreateQueue(now);
    } catch (const std::exception& e) {
        options_.log_failure(now, e.what());
        return false;
    }
    std::swap(queue, old_queue);  // the reader goes on with the new one; the old one is emptied below
    const std::string old_name = name_;
    {
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_ = queue;
    }
    SetName(now);
    // What was sent under the old name before its senders learnt the new one.
    bool end = false;
    size_t received = 0;
    unsigned int priority = 0;
    while (!end && old_queue->try_receive(buffer.data(), buffer.size(), received, priority))
        if (received > 0) end = Deliver(std::string(buffer.data(), received));
    old_queue.reset();
    RemoveQueue(old_name);
    return end;
}

void MessageQueueReader::SetName(std::string name) {
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    name_ = std::move(name);
}

std::string MessageQueueReader::Name() const {
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    return name_;
}

bool MessageQueueReader::Deliver(std::string text) {
    QueueMessage message;
    message.text = std::move(text);
    if (options_.log_received) options_.log_received(message.text);
    const auto& t = message.text;
    const bool plain = std::find(options_.plain_texts.begin(), options_.plain_texts.end(), t) !=
                           options_.plain_texts.end() ||
                       std::any_of(options_.plain_prefixes.begin(), options_.plain_prefixes.end(),
                                   [&t](const std::string& prefix) { return t.starts_with(prefix); });
    bool end = false;
    if (!plain) {
        // A text that is not JSON is logged and skipped; it must not end the reader.
        try {
            zoru::ReadJsonTree(message.text, message.json);
        } catch (const boost::property_tree::ptree_error& e) {
            if (options_.log_skipped)
                options_.log_skipped(e.what(), message.text);
            else
                options_.log_failure(name_, e.what());
            return false;
        }
        message.is_json = true;
        end = message.json.get<std::string>("cmd", std::string()) == options_.end_cmd;
    }
    QMetaObject::invokeMethod(
        context_, [handler = handler_, message = std::move(message)] { handler(message); },
        Qt::QueuedConnection);
    return end;
}

}  // namespace zoru
