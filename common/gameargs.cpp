/*
 * Carries one fixed-size GameArgumentsRecord between processes by two routes, a file in the data
 * folder and a shared memory object under a per-user name. Both routes copy the struct byte for
 * byte, so writer and reader must be built with the same record layout. Reading the file leaves it
 * in place, while taking the record from shared memory puts a default one there instead. The
 * remaining functions prepare a record: they reset it, fill its text fields, add play time,
 * register its tokens as secrets and turn it into one log line.
 */
#include "gameargs.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "config.h"
#include "ipcname.h"
#include "log.h"
#include "safeopen.h"
#include "secrets.h"

namespace zoru {

namespace {

namespace bip = boost::interprocess;

std::string Flag(bool value) {
    return value ? "1" : "0";
}

// Tokens are never logged; an empty one stays visibly empty.
std::string Masked(const std::string& value) {
    return value.empty() ? std::string() : "***";
}

struct ShmMapping {
    bip::shared_memory_object shm;
    bip::mapped_region region;
};

}  // namespace

// Zeroing comes first, so the single character set in uid ends up as the text "0" with its
// terminator already behind it.
void ResetGameArguments(GameArgumentsRecord& record) {
    std::memset(&record, 0, sizeof(record));
    record.uid[0] = '0';
    record.archive = true;
}

// These are the same three fields that GameArgumentsLogText masks; a new token field belongs in
// both places.
void RegisterRecordSecrets(const GameArgumentsRecord& record) {
    RegisterNamedSecret(NamedSecret::VrToken, RecordText(record.vr_token));
    RegisterNamedSecret(NamedSecret::ChuanqiToken, RecordText(record.chuanqi_token));
    RegisterNamedSecret(NamedSecret::CubeOpenId, RecordText(record.cube_openid));
}

// The width is the full size of the field, terminator included. Zero returns early because width -
// 1 would wrap around to a huge length.
void SetRecordText(char* field, size_t width, const std::string& value) {
    if (width == 0) return;
    // With width 4 and the five bytes of "ab€", length starts at 3, where value[3] is a
    // continuation byte; it drops to 2, the lead byte of the euro sign, and only "ab" is copied.
    size_t length = std::min(value.size(), width - 1);
    // Back up over continuation bytes so a cut never leaves half a character.
    if (length < value.size()) {
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80) --length;
    }
    // Clearing the whole field supplies the terminator and wipes the tail of a longer earlier
    // value.
    std::memset(field, 0, width);
    std::memcpy(field, value.data(), length);
}

// Builds "name=value" pairs joined by commas, so a freshly reset record starts with
// "uid=0,is_member=0,duration=0". A masked token shows neither its text nor its length.
std::string GameArgumentsLogText(const GameArgumentsRecord& r) {
    std::string out;
    auto add = [&out](const char* name, const std::string& value) {
        if (!out.empty()) out += ',';
        out += name;
        out += '=';
        out += value;
    };
    add("uid", RecordText(r.uid));
    add("is_member", Flag(r.is_member));
    add("duration", std::to_string(r.duration));
    add("game_id", std::to_string(r.game_id));
    add("package_name", RecordText(r.package_name));
    add("rooter", std::string("'").append(RecordText(r.rooter)).append("'"));
    add("orientation", std::to_string(r.orientation));
    add("screen_res", std::to_string(r.screen_res));
    add("archive", Flag(r.archive));
    add("vr_uid", RecordText(r.vr_uid));
    add("vr_token", Masked(RecordText(r.vr_token)));
    add("start_pic", RecordText(r.start_pic));
    add("defaultkey_script", RecordText(r.defaultkey_script));
    add("downloadable", Flag(r.downloadable));
    add("gamepad_pic", RecordText(r.gamepad_pic));
    add("queue_bg", RecordText(r.queue_bg));
    add("game_name", RecordText(r.game_name));
    add("game_pic_url", RecordText(r.game_pic_url));
    add("trial_vip_received", std::to_string(r.trial_vip_received));
    add("chuanqi_token", Masked(RecordText(r.chuanqi_token)));
    add("account_type", std::to_string(r.account_type));
    add("novice_wiki_code", RecordText(r.novice_wiki_code));
    add("show_video_latency", std::to_string(r.show_video_latency));
    add("local_mouse", Flag(r.local_mouse));
    add("session_id", RecordText(r.session_id));
    add("afk_mode", Flag(r.afk_mode));
    add("transfer_origin", std::to_string(r.transfer_origin));
    add("gid", RecordText(r.gid));
    add("self_login", Flag(r.self_login));
    add("cubeid", RecordText(r.cubeid));
    add("cube_openid", Masked(RecordText(r.cube_openid)));
    return out;
}

std::string GameArgumentsFilePath() {
    return GetDataPath() + "/" + kGameArgumentsFile;
}

bool WriteGameArgumentsFile(const std::string& path, const GameArgumentsRecord& record) {
    ::unlink(path.c_str());
    // The mode takes effect only when open creates the file; a file left under that name would
    // keep its old permissions.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log(error, "打开game_info.dat失败！");
        return false;
    }
    const char* data = reinterpret_cast<const char*>(&record);
    size_t done = 0;
    // A write may take only part of the data, so the loop goes on from what is done and retries
    // after a signal. Any other failure leaves done short, which the check after the loop reports.
    while (done < sizeof(record)) {
        const ssize_t n = ::write(fd, data + done, sizeof(record) - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done != sizeof(record)) {
        Log(error, "写入启动参数到文件失败！");
        return false;
    }
    return true;
}

// The record is touched only after both checks pass, so on false the caller still has its previous
// contents.
bool ReadGameArgumentsFile(const std::string& path, GameArgumentsRecord& record) {
    std::string content;
    // A file of any other size is not a record the launcher wrote.
    if (!ReadRegularFile(path, content, sizeof(record)) || content.size() != sizeof(record)) return false;
    std::memcpy(&record, content.data(), sizeof(record));
    return true;
}

// A current value of -1 is a marker and is returned as it is; any other negative counts as 0. The
// result stays within 0 and the int32 maximum: 100 with -250 seconds gives 0, not -150.
int32_t AddPlayTime(int32_t current, int64_t seconds) {
    if (current == -1) return current;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // Both terms are cut first, so the sum itself cannot overflow.
    const int64_t sum = std::clamp<int64_t>(current, 0, kMax) + std::clamp<int64_t>(seconds, -kMax, kMax);
    return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, kMax));
}

std::string GameArgumentsShmName() {
    return UserObjectName(kGameArgumentsShm);
}

bool WriteGameArgumentsShm(const GameArgumentsRecord& record) {
    // One mapping per process, made at the first start and reused by every later one.
    static std::unique_ptr<ShmMapping> mapping;
    // The static pointer is set only once every step below has succeeded, so a failed attempt is
    // dropped whole and the next call tries again.
    if (!mapping) {
        try {
            const std::string name = GameArgumentsShmName();
            bip::permissions owner_only;
            owner_only.set_permissions(0600);
            auto made = std::make_unique<ShmMapping>();
            made->shm =
                bip::shared_memory_object(bip::open_or_create, name.c_str(), bip::read_write, owner_only);
            // The record holds tokens: an object someone else made or can write gets none of them.
            if (!UsableObject(made->shm.get_mapping_handle().handle, name)) {
                Log(error, "写入启动参数到共享内存失败！");
                return false;
            }
            // A newly created object has size zero and must be given its size before it can be
            // mapped.
            made->shm.truncate(sizeof(GameArgumentsRecord));
            made->region = bip::mapped_region(made->shm, bip::read_write);
            if (!made->region.get_address()) {
                Log(error, "写入启动参数到共享内存失败！");
                return false;
            }
            mapping = std::move(made);
        } catch (const std::exception& e) {
            Log(error, "start_game2: 错误！{}", std::string(e.what()));
            return false;
        }
    }
    // Each call overwrites the previous record, whether or not it was taken.
    std::memcpy(mapping->region.get_address(), &record, sizeof(record));
    return true;
}

// Every failure, including an object that does not exist, returns false with a reason in error,
// which may be null. The parameter hides the log level of the same name here.
bool TakeGameArgumentsShm(GameArgumentsRecord& record, std::string* error) {
    try {
        const std::string name = GameArgumentsShmName();
        bip::shared_memory_object shm(bip::open_only, name.c_str(), bip::read_write);
        // A record that another user could plant is not taken.
        if (!UsableObject(shm.get_mapping_handle().handle, name)) {
            if (error) *error = "shared memory not the user's own";
            return false;
        }
        // The size is checked before mapping, as touching memory beyond the object's end would
        // crash the process. A larger object is accepted.
        bip::offset_t size = 0;
        if (!shm.get_size(size) || size < static_cast<bip::offset_t>(sizeof(GameArgumentsRecord))) {
            if (error) *error = "shared memory smaller than a record";
            return false;
        }
        bip::mapped_region region(shm, bip::read_write, 0, sizeof(GameArgumentsRecord));
        std::memcpy(&record, region.get_address(), sizeof(record));
        // The tokens do not stay in shared memory once taken, which is why the object is opened
        // for writing too. A second take before a new write still returns true, but yields the
        // default record.
        ResetGameArguments(*static_cast<GameArgumentsRecord*>(region.get_address()));
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace zoru
