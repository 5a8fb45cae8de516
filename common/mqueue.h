// The named message queues between the launcher, the player and the daemon: names by edition,
// the writers, the removers and the creation that belongs to a queue's reader.
#pragma once

// Only the queue's name: its users that create one include the queue's own header.
#include <boost/interprocess/interprocess_fwd.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace zoru {

inline constexpr const char* kShopQueue = "zoru_game_message_queue";
inline constexpr const char* kGameQueue = "zoru_game_player_message_queue";
inline constexpr const char* kDaemonQueue = "zoru_daemon_message_queue";
// The lock the launcher holds for its whole life: one launcher runs for a user, and the launcher's
// queue is that one's (the player's queue is the player's, under its lock kPlayerLock).
inline constexpr const char* kLauncherLock = "zoru_shop_0";
inline constexpr size_t kQueueMaxMessages = 100;
inline constexpr size_t kQueueMessageSize = 1024;

// "_wk" for edition 5, "_sg" for edition 4, else the name unchanged.
std::string AddAppTypeSuffix(std::string name);
// The platform name of a queue in the running edition (editions 1 and 6 use the base name); the
// queues of the two programs carry the user's id where the platform needs it (UserObjectName).
std::string QueueName(const std::string& base);

// Senders never wait: a message is dropped (and logged) when the queue is full, missing or not
// the user's own; the result says whether it was delivered.
bool WriteShopMQ(std::string text);
bool WriteGameMQ(std::string text);
bool WriteDaemonMQ(std::string text);
void WriteShopMQ(boost::property_tree::ptree tree);
void WriteGameMQ(boost::property_tree::ptree tree);
void WriteDaemonMQ(boost::property_tree::ptree tree);

// A queue is removed only while no other process holds the lock of the program that reads it
// (kLauncherLock, kPlayerLock): a live reader's queue is never taken from it, whoever asks.
void RemoveShopMQ();
void RemoveGameMQ();
// The same for a queue by its platform name; false when its reader lives in another process.
bool RemoveQueue(const std::string& name);
// How many messages wait in the user's queue at `name` (its platform name); nothing when there is
// no such queue of the user's.
std::optional<size_t> WaitingMessages(const std::string& name);

// The pretty JSON text the writers send for a tree (four-space indentation, final line feed).
// Throws boost::property_tree::ptree_error for a tree that JSON cannot represent.
std::string PrettyJson(const boost::property_tree::ptree& tree);

// What a queue's reader does first: removes any queue of that name and creates it create-only,
// owner-only, with room for 100 messages of 1024 bytes. Throws interprocess_exception, also when
// the name is held by an object of another user (ForeignObject() tells that case) and when the
// queue's reader lives in another process (as RemoveQueue).
std::unique_ptr<boost::interprocess::message_queue> CreateQueue(const std::string& name);
// Whether an exception of CreateQueue came from another user's object at the name.
bool ForeignObject(const boost::interprocess::interprocess_exception& e);
// The queue a reader moves to after a renewal: the user's own queue at the name when there is one
// (made by the program that renewed the names, holding what was sent to it since), else a new one
// as CreateQueue makes it. Throws as CreateQueue does.
std::unique_ptr<boost::interprocess::message_queue> OpenOrCreateQueue(const std::string& name);

// After another user has made an object at one of the names: renews them all (RenewObjectNames)
// and takes the user's running programs along. Where a reader listens on a queue under the old
// name, its queue under the new name is made at once, so nothing sent meanwhile is lost, and the
// reader is woken with an empty message to move there. Locks held under the old names stay seen
// (SystemMutex). False when the names could not be renewed.
bool RenewSharedNames();

// The folder for named shared objects where they are files: "ipc" in the data folder, or "ipc"
// in the temporary folder when that cannot be created. Never throws.
void GetSharedDir(std::string& dir);

}  // namespace zoru
