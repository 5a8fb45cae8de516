#include "toolparam.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "config.h"
#include "log.h"

namespace zoru {

int app_type = APP_TYPE_DEFAULT;

namespace {

namespace bip = boost::interprocess;

struct MappedBlock {
    bip::mapped_region region;
    const GAME_TOOL_PARAMTER* block = nullptr;
    size_t size = 0;
};

std::mutex g_block_mutex;
std::atomic<const MappedBlock*> g_block{nullptr};

// Honoured only when the current user owns the object and no one else can write it.
bool Trustworthy(const bip::shared_memory_object& shm) {
    struct stat st {};
    if (::fstat(shm.get_mapping_handle().handle, &st) != 0) return false;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

const MappedBlock* OpenBlock(bool& refused) {
    std::lock_guard<std::mutex> lock(g_block_mutex);
    if (const MappedBlock* found = g_block.load(std::memory_order_acquire)) return found;
#if defined(BOOST_INTERPROCESS_POSIX_SHARED_MEMORY_OBJECTS)
    // The block is absent in production: find that out without an exception, since every
    // request asks (through the user id) for the block.
    const int probe = ::shm_open((std::string("/") + kToolParamterName).c_str(), O_RDONLY, 0);
    if (probe < 0) return nullptr;
    ::close(probe);
#endif
    try {
        bip::shared_memory_object shm(bip::open_only, kToolParamterName, bip::read_only);
        if (!Trustworthy(shm)) {
            refused = true;
            return nullptr;
        }
        bip::offset_t size = 0;
        // A block too short for its fixed fields counts as no block.
        if (!shm.get_size(size) || size < static_cast<bip::offset_t>(sizeof(GAME_TOOL_PARAMTER)))
            return nullptr;
        auto* mapped = new MappedBlock;  // kept for the life of the process
        mapped->region = bip::mapped_region(shm, bip::read_only);
        mapped->block = static_cast<const GAME_TOOL_PARAMTER*>(mapped->region.get_address());
        mapped->size = mapped->region.get_size();
        g_block.store(mapped, std::memory_order_release);
        return mapped;
    } catch (...) {
        return nullptr;
    }
}

const MappedBlock* FindBlock() {
    if (const MappedBlock* found = g_block.load(std::memory_order_acquire)) return found;
    bool refused = false;
    const MappedBlock* found = OpenBlock(refused);
    // Asked for at every request: said once, outside the lock (logging asks for the block too),
    // and not before logging is on (the first lookup runs inside Init).
    static std::atomic<bool> said{false};
    if (refused && g_initialized.load() && !said.exchange(true))
        Log(error, "拒绝使用共享对象{}：不属于当前用户或他人可写", kToolParamterName);
    return found;
}

std::string BoundedText(const char* text, size_t room) {
    return std::string(text, ::strnlen(text, room));
}

}  // namespace

const GAME_TOOL_PARAMTER* GetGameToolParamter() {
    const MappedBlock* found = FindBlock();
    return found ? found->block : nullptr;
}

std::string GetToolParamterUid() {
    const MappedBlock* found = FindBlock();
    if (!found || found->size <= kToolParamterUidOffset) return {};
    return BoundedText(reinterpret_cast<const char*>(found->block) + kToolParamterUidOffset,
                       found->size - kToolParamterUidOffset);
}

bool IsTest() {
    const GAME_TOOL_PARAMTER* block = GetGameToolParamter();
    return block && block->test != 0;
}

std::string get_channel() {
    const GAME_TOOL_PARAMTER* block = GetGameToolParamter();
    if (block && block->channel[0] != '\0') return BoundedText(block->channel, sizeof block->channel);
    return "zy-gw003";
}

int GetAppType() {
    return app_type;
}

std::string GetStringVersion() {
    return "1.7.0.0";
}

uint32_t StringToVersion(std::string text) {
    // Four dot-separated numbers of one to three digits, nothing else.
    uint32_t version = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return 0;
            ++at;
        }
        const size_t start = at;
        uint32_t number = 0;
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            number = number * 10 + static_cast<uint32_t>(text[at++] - '0');
        if (at == start) return 0;
        version = (version << 8) | (number & 0xffu);
    }
    return at == text.size() ? version : 0;
}

std::string VersionToString(unsigned int v) {
    return std::to_string((v >> 24) & 0xff) + "." + std::to_string((v >> 16) & 0xff) + "." +
           std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff);
}

uint32_t GetUintVersion() {
    return StringToVersion(GetPrivateIniStr("version", "0.0.0.0"));
}

uint32_t GetLibVersion() {
    return StringToVersion(GetPrivateIniStr("lib_version", "5.15.1.0"));
}

bool IsMainThread() {
    return g_initialized.load() && pthread_equal(pthread_self(), g_main_thread_id) != 0;
}

}  // namespace zoru
