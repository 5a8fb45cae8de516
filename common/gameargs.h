// The game-argument record: the fixed 2,900-byte record of one session's start arguments that the
// launcher writes (file and shared memory) and the player reads at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zoru {

enum GAME_STATUS : int32_t {
    GAME_STATUS_NONE = 0,
    GAME_STATUS_PLAYER_STARTED = 1,
    GAME_STATUS_QUEUE_PASSED = 2,
    GAME_STATUS_RUNNING = 3,
    GAME_STATUS_QUEUE_CANCELLED = 4,
    GAME_STATUS_PLAYER_CLOSING = 5,
};

inline constexpr const char* kGameArgumentsFile = "game_info.dat";
inline constexpr const char* kGameArgumentsShm = "GAME_ARGUMENTS";
// The lock a running player holds for its whole life.
inline constexpr const char* kPlayerLock = "zoru_game_0";

// Native byte order, natural alignment; every text is zero-terminated within its field and every
// byte outside the fields is zero.
struct GameArgumentsRecord {
    char uid[128];
    int32_t account_type;
    bool is_member;
    int32_t duration;
    int32_t game_id;  // 0: no usable record
    char package_name[128];
    char rooter[128];
    int32_t orientation;
    int32_t screen_res;
    bool archive;
    char vr_uid[128];
    char vr_token[128];
    char start_pic[128];
    char defaultkey_script[128];
    bool downloadable;
    char gamepad_pic[1024];
    char queue_bg[128];
    char game_name[128];
    char game_pic_url[128];
    int32_t trial_vip_received;
    char chuanqi_token[128];
    char novice_wiki_code[128];
    int32_t show_video_latency;
    bool local_mouse;
    char session_id[37];
    bool afk_mode;
    int32_t transfer_origin;
    char gid[128];
    bool self_login;
    char cubeid[65];
    char cube_openid[65];
};

static_assert(sizeof(bool) == 1);
static_assert(sizeof(GameArgumentsRecord) == 2900);
static_assert(offsetof(GameArgumentsRecord, uid) == 0);
static_assert(offsetof(GameArgumentsRecord, account_type) == 128);
static_assert(offsetof(GameArgumentsRecord, is_member) == 132);
static_assert(offsetof(GameArgumentsRecord, duration) == 136);
static_assert(offsetof(GameArgumentsRecord, game_id) == 140);
static_assert(offsetof(GameArgumentsRecord, package_name) == 144);
static_assert(offsetof(GameArgumentsRecord, rooter) == 272);
static_assert(offsetof(GameArgumentsRecord, orientation) == 400);
static_assert(offsetof(GameArgumentsRecord, screen_res) == 404);
static_assert(offsetof(GameArgumentsRecord, archive) == 408);
static_assert(offsetof(GameArgumentsRecord, vr_uid) == 409);
static_assert(offsetof(GameArgumentsRecord, vr_token) == 537);
static_assert(offsetof(GameArgumentsRecord, start_pic) == 665);
static_assert(offsetof(GameArgumentsRecord, defaultkey_script) == 793);
static_assert(offsetof(GameArgumentsRecord, downloadable) == 921);
static_assert(offsetof(GameArgumentsRecord, gamepad_pic) == 922);
static_assert(offsetof(GameArgumentsRecord, queue_bg) == 1946);
static_assert(offsetof(GameArgumentsRecord, game_name) == 2074);
static_assert(offsetof(GameArgumentsRecord, game_pic_url) == 2202);
static_assert(offsetof(GameArgumentsRecord, trial_vip_received) == 2332);
static_assert(offsetof(GameArgumentsRecord, chuanqi_token) == 2336);
static_assert(offsetof(GameArgumentsRecord, novice_wiki_code) == 2464);
static_assert(offsetof(GameArgumentsRecord, show_video_latency) == 2592);
static_assert(offsetof(GameArgumentsRecord, local_mouse) == 2596);
static_assert(offsetof(GameArgumentsRecord, session_id) == 2597);
static_assert(offsetof(GameArgumentsRecord, afk_mode) == 2634);
static_assert(offsetof(GameArgumentsRecord, transfer_origin) == 2636);
static_assert(offsetof(GameArgumentsRecord, gid) == 2640);
static_assert(offsetof(GameArgumentsRecord, self_login) == 2768);
static_assert(offsetof(GameArgumentsRecord, cubeid) == 2769);
static_assert(offsetof(GameArgumentsRecord, cube_openid) == 2834);

// The default record, made in place so that the padding is zero too: all bytes zero, then uid
// "0" and archive 1.
void ResetGameArguments(GameArgumentsRecord& record);

// Copies a text into a field, cut to the field's width minus one byte (never inside a UTF-8
// sequence); the rest of the field is zero.
void SetRecordText(char* field, size_t width, const std::string& value);
template <size_t N>
void SetRecordText(char (&field)[N], const std::string& value) {
    SetRecordText(field, N, value);
}
// A field's text up to its terminating zero (or its full width when it has none).
template <size_t N>
std::string RecordText(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string(field, length);
}

// Hands the record's tokens to the log's masking (secrets.h).
void RegisterRecordSecrets(const GameArgumentsRecord& record);

// Remaining play seconds after adding `seconds` (negative to take some away): -1 ("unlimited")
// stays -1, any other sum stops at 0 and INT32_MAX, so a sum never becomes "unlimited".
int32_t AddPlayTime(int32_t current, int64_t seconds);

// The record as one log text; the token fields are written as "***".
std::string GameArgumentsLogText(const GameArgumentsRecord& record);

// "game_info.dat" in the data folder.
std::string GameArgumentsFilePath();
// Replaces the file with exactly one record, owner-only. Logs and returns false on failure.
bool WriteGameArgumentsFile(const std::string& path, const GameArgumentsRecord& record);
// Reads one record; false when the file is missing, is not a regular file (a link at the path is
// not followed, a FIFO never waited on) or is not exactly one record long.
bool ReadGameArgumentsFile(const std::string& path, GameArgumentsRecord& record);

// The platform name of the shared-memory object (UserObjectName of "GAME_ARGUMENTS").
std::string GameArgumentsShmName();
// The launcher's mapping of the shared-memory object: made owner-only at the first write and kept
// for the life of the process. Logs and returns false when it cannot be made or belongs to someone else.
bool WriteGameArgumentsShm(const GameArgumentsRecord& record);
// The reader's side: copies the object's record, then resets the object to the default record.
// False when there is no object of full size or it is not the user's own; `error`, when given, gets
// the reason.
bool TakeGameArgumentsShm(GameArgumentsRecord& record, std::string* error = nullptr);

}  // namespace zoru
