// Names and ownership of the named objects that the launcher and the player share (message
// queues, the start record, lock files outside the data folder).
#pragma once

#include <string>
#include <vector>

namespace zoru {

// The platform name of a shared object. Linux keeps these objects in namespaces that every user
// of the machine shares (POSIX shared memory, the temporary folder), so the user's id and a random
// part kept in the data folder's owner-only "ipc" folder are appended, and no other user can make
// the object first: "zoru_game_0" -> "zoru_game_0.1000.<32 hex digits>". On macOS they are files
// in the data folder's "ipc" folder and in the user's own temporary folder, so the name stays.
std::string UserObjectName(const std::string& name);

// Gives every name of UserObjectName a new random part, after another user has made an object at
// one of them (the names can be seen once they exist). False where names need no such part. The
// part it replaces is kept among the former ones (the last few), for what the user's programs
// that were running made under it (see RenewSharedNames in mqueue.h).
bool RenewObjectNames();

// The platform names `name` had before the last renewals, newest first; none where names need
// no random part.
std::vector<std::string> FormerObjectNames(const std::string& name);

// Whether the object open on `fd` may be used: a regular object of the current user that no one
// else can write. An own object open to others' writes is made owner-only first. A refusal is
// logged with `name`.
bool UsableObject(int fd, const std::string& name);

enum class SharedObjectState { kMissing, kUsable, kRefused };
// The same test for a named shared-memory object (a queue's or the start record's platform name).
SharedObjectState CheckSharedObject(const std::string& name);

}  // namespace zoru
