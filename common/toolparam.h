// The optional parameter block of the outside test tool, test mode, channel, edition and versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zoru {

// Byte layout of the shared-memory object "GAME_TOOL_PARAMTER2" (little-endian). The user id
// follows at offset 80 and runs to the end of the object; read it with GetToolParamterUid().
struct GAME_TOOL_PARAMTER {
    uint8_t test;
    uint8_t reserved1[3];
    int32_t log_level;
    char channel[52];
    uint8_t tool;
    uint8_t reserved2[3];
    int32_t launcher_debug_port;
    int32_t player_debug_port;
    uint8_t reserved3[4];
    int32_t launcher_debug_port_wk;
};
static_assert(offsetof(GAME_TOOL_PARAMTER, log_level) == 4);
static_assert(offsetof(GAME_TOOL_PARAMTER, channel) == 8);
static_assert(offsetof(GAME_TOOL_PARAMTER, tool) == 60);
static_assert(offsetof(GAME_TOOL_PARAMTER, launcher_debug_port) == 64);
static_assert(offsetof(GAME_TOOL_PARAMTER, player_debug_port) == 68);
static_assert(offsetof(GAME_TOOL_PARAMTER, launcher_debug_port_wk) == 76);
static_assert(sizeof(GAME_TOOL_PARAMTER) == 80);

inline constexpr const char* kToolParamterName = "GAME_TOOL_PARAMTER2";
inline constexpr size_t kToolParamterUidOffset = 80;

enum APP_TYPE : int {
    APP_TYPE_STANDARD = 1,
    APP_TYPE_SINGLE_GAME = 4,
    APP_TYPE_NET_CAFE = 5,
    APP_TYPE_DEFAULT = 6
};

extern int app_type;

const GAME_TOOL_PARAMTER* GetGameToolParamter();
// The block's user id (empty when there is no block or no id); never reads past the block.
std::string GetToolParamterUid();
bool IsTest();
std::string get_channel();
int GetAppType();
std::string GetStringVersion();
uint32_t StringToVersion(std::string text);
std::string VersionToString(unsigned int v);
uint32_t GetUintVersion();
uint32_t GetLibVersion();
bool IsMainThread();

}  // namespace zoru
