/*
 * Sends text to named Boost.Interprocess queues and manages the life of those queues. A writer
 * turns a base name into the running edition's platform name, and a tree first into JSON; Send
 * then checks the object's owner, opens the queue, tries one send and closes it. The writers keep
 * no handle, so the first send after a renewal already goes to the new name. CreateQueue and
 * OpenOrCreateQueue hand a queue to its reader, while RenewSharedNames ties both sides together by
 * making the new queue before it wakes the reader on the old one.
 */
#include "mqueue.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "config.h"
#include "gameargs.h"
#include "ipcname.h"
#include "log.h"
#include "mutex.h"
#include "toolparam.h"

namespace zoru {

namespace bip = boost::interprocess;

namespace {

// ForeignObject() recognises this case by comparing what() with this text, so no other exception
// thrown here may carry the same words.
constexpr const char* kForeignObject = "not the current user's own object";

// One open, non-blocking send and close; a full queue or a library error drops the message.
bool Send(const std::string& name, const std::string& text, const char* full_line,
          const std::function<void(const bip::interprocess_exception&)>& log_failure) {
    try {
        // Another user's object of the same name is never written to.
        if (CheckSharedObject(name) == SharedObjectState::kRefused)
            throw bip::interprocess_exception(kForeignObject);
        // open_only never creates: a missing queue throws and ends in log_failure, as does the
        // refusal above.
        bip::message_queue queue(bip::open_only, name.c_str());
        // False means only that the queue is full. A text longer than the queue's message size,
        // 1024 bytes as created below, throws instead and is logged by log_failure.
        if (queue.try_send(text.data(), text.size(), 0)) return true;
        Log(error, full_line);
    } catch (const bip::interprocess_exception& e) {
        log_failure(e);
    }
    return false;
}

std::optional<std::string> TreeText(const boost::property_tree::ptree& tree, const char* error_line) {
    try {
        return PrettyJson(tree);
    } catch (const boost::property_tree::ptree_error& e) {
        Log(error, error_line, std::string(e.what()));
        return std::nullopt;
    }
}

bip::permissions OwnerOnly() {
    bip::permissions owner_only;
    owner_only.set_permissions(0600);
    return owner_only;
}

bool IsPlainEdition(int code) {
    return code == APP_TYPE_STANDARD || code == APP_TYPE_DEFAULT;
}

// Differs from kForeignObject on purpose: ForeignObject() is false for it, so a reader that meets
// it gives up starting and does not renew the names.
constexpr const char* kReaderElsewhere = "the queue's reader runs in another process";

// Whether the queue at `name` (of any edition, under any name a renewal gave it) is read by a
// program in another process: that program holds its lock for its whole life. Where the lock
// cannot be asked, the queue is taken as no one's, as it was before there was a lock to ask.
bool ReaderElsewhere(const std::string& name) {
    // Matched by prefix because an edition suffix may follow the base:
    // "zoru_game_message_queue_wk" leads to kLauncherLock. Neither base is a prefix of the other,
    // so the order of the pairs does not matter. The daemon's queue matches neither and counts as
    // having no reader elsewhere.
    for (const auto& [base, lock] :
         {std::pair{kShopQueue, kLauncherLock}, std::pair{kGameQueue, kPlayerLock}}) {
        if (!name.starts_with(base)) continue;
        try {
            return SystemMutex(lock).held_elsewhere();
        } catch (const SystemMutexException& e) {
            Log(error, "无法确认消息队列{}是否有程序在读：{}", name, std::string(e.what()));
            return false;
        }
    }
    return false;
}

}  // namespace

std::string AddAppTypeSuffix(std::string name) {
    switch (GetAppType()) {
        case APP_TYPE_NET_CAFE:
            return name + "_wk";
        case APP_TYPE_SINGLE_GAME:
            return name + "_sg";
        default:
            return name;
    }
}

std::string QueueName(const std::string& base) {
    const std::string name = IsPlainEdition(GetAppType()) ? base : AddAppTypeSuffix(base);
    // The daemon outside the system opens its queue by the fixed name.
    return base == kDaemonQueue ? name : UserObjectName(name);
}

std::string PrettyJson(const boost::property_tree::ptree& tree) {
    // The indentation counts towards a message's 1024 bytes: a tree with only cmd = QuitMQ takes
    // 24 bytes here, against 16 as compact JSON.
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, true);
    return out.str();
}

bool WriteShopMQ(std::string text) {
    Log(debug, "ShopMQ=> {}", text);
    // Only the launcher of editions 1, 6 and 5 reads this queue.
    const int code = GetAppType();
    if (!IsPlainEdition(code) && code != APP_TYPE_NET_CAFE) return false;
    const std::string name = QueueName(kShopQueue);
    return Send(name, text, "ShopMQ队列满", [&name](const bip::interprocess_exception& e) {
        Log(error, "WriteShopMQ异常：{}, {}", name, std::string(e.what()));
    });
}

bool WriteGameMQ(std::string text) {
    Log(debug, "GameMQ=> {}", text);
    return Send(QueueName(kGameQueue), text, "GameMQ队列满", [](const bip::interprocess_exception& e) {
        Log(error, "WriteGameMQ异常：{}", std::string(e.what()));
    });
}

bool WriteDaemonMQ(std::string text) {
    Log(debug, "DaemonMQ=> {}", text);
    return Send(QueueName(kDaemonQueue), text, "WriteDaemonMQ：队列满",
                [](const bip::interprocess_exception& e) {
                    Log(error, "WriteDaemonMQ：{}，{}", e.get_native_error(), std::string(e.what()));
                });
}

void WriteShopMQ(boost::property_tree::ptree tree) {
    if (auto text = TreeText(tree, "WriteShopMQ异常：{}")) WriteShopMQ(std::move(*text));
}

void WriteGameMQ(boost::property_tree::ptree tree) {
    if (auto text = TreeText(tree, "WriteGameMQ异常：{}")) WriteGameMQ(std::move(*text));
}

void WriteDaemonMQ(boost::property_tree::ptree tree) {
    if (auto text = TreeText(tree, "WriteDaemonMQ异常：{}")) WriteDaemonMQ(std::move(*text));
}

// True says only that no other process was found reading the queue; it is also returned when there
// was nothing to remove or the removal failed.
bool RemoveQueue(const std::string& name) {
    if (ReaderElsewhere(name)) {
        Log(debug, "消息队列{}有程序在读，未清理", name);
        return false;
    }
    try {
        bip::message_queue::remove(name.c_str());
    } catch (...) {
    }
    return true;
}

std::optional<size_t> WaitingMessages(const std::string& name) {
    if (CheckSharedObject(name) != SharedObjectState::kUsable) return std::nullopt;
    try {
        return bip::message_queue(bip::open_only, name.c_str()).get_num_msg();
    } catch (const bip::interprocess_exception&) {
        return std::nullopt;
    }
}

void RemoveShopMQ() {
    Log(debug, "清理shop消息队列");
    RemoveQueue(QueueName(kShopQueue));
}

void RemoveGameMQ() {
    Log(debug, "清理player消息队列");
    RemoveQueue(QueueName(kGameQueue));
}

std::unique_ptr<bip::message_queue> CreateQueue(const std::string& name) {
    if (CheckSharedObject(name) == SharedObjectState::kRefused)
        throw bip::interprocess_exception(kForeignObject);
    if (!RemoveQueue(name)) throw bip::interprocess_exception(kReaderElsewhere);
    // create_only throws if the name still exists after the removal, so a new reader never starts
    // on a queue with old messages in it.
    return std::make_unique<bip::message_queue>(bip::create_only, name.c_str(), kQueueMaxMessages,
                                                kQueueMessageSize, OwnerOnly());
}

std::unique_ptr<bip::message_queue> OpenOrCreateQueue(const std::string& name) {
    if (CheckSharedObject(name) == SharedObjectState::kRefused)
        throw bip::interprocess_exception(kForeignObject);
    // An existing queue keeps its messages and its own sizes; the limits and permissions given
    // here apply only to a new one. The reader's lock is not asked, because RenewSharedNames calls
    // this on behalf of a reader in another process.
    return std::make_unique<bip::message_queue>(bip::open_or_create, name.c_str(), kQueueMaxMessages,
                                                kQueueMessageSize, OwnerOnly());
}

bool RenewSharedNames() {
    // The queues of this user that readers listen to under the names about to be replaced.
    std::vector<std::pair<std::string, std::string>> listened;  // base name, platform name
    // The old names must be gathered before RenewObjectNames, since QueueName gives the new ones
    // afterwards.
    for (const char* base : {kShopQueue, kGameQueue}) {
        const std::string name = QueueName(base);
        if (CheckSharedObject(name) == SharedObjectState::kUsable) listened.emplace_back(base, name);
    }
    if (!RenewObjectNames()) return false;
    for (const auto& [base, old] : listened) {
        try {
            // The returned handle closes at once, but the named queue stays until it is removed,
            // ready for senders and for the reader to open.
            OpenOrCreateQueue(QueueName(base));
            // The empty message makes MessageQueueReader call Follow, which compares names and
            // moves. It is sent after the new queue was made, so the reader finds that one with
            // whatever has been sent to it.
            bip::message_queue(bip::open_only, old.c_str()).try_send("", 0, 0);
        } catch (const bip::interprocess_exception& e) {
            Log(error, "RenewSharedNames: {}, {}", old, std::string(e.what()));
        }
    }
    return true;
}

bool ForeignObject(const bip::interprocess_exception& e) {
    return std::string(e.what()) == kForeignObject;
}

void GetSharedDir(std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::path(GetDataPath()) / "ipc";
    // symlink_status does not follow a link, so a link whose target is gone also counts as
    // existing, and the path is returned as it stands.
    if (fs::exists(fs::symlink_status(path, ec))) {
        dir = path.string();
        return;
    }
    if (fs::create_directories(path, ec)) {
        ::chmod(path.c_str(), 0700);
        dir = path.string();
        return;
    }
    Log(fatal, "创建ipc目录失败：{}，错误代码：{}", path.string(), ec.message());
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) Log(fatal, "temp_directory_path error! {}", ec.message());
    path = temp / "ipc";
    // False without an error code means the folder was already there; it is then used with its
    // permissions unchanged.
    if (fs::create_directory(path, ec))
        ::chmod(path.c_str(), 0700);
    else if (ec)
        Log(fatal, "创建ipc目录失败：{}，错误代码：{}", path.string(), ec.message());
    dir = path.string();
}

}  // namespace zoru
