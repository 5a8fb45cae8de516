// The command runner, the device id, the machine facts sent to the service and to pages, and the
// process functions (which have no effect on these platforms).
#pragma once

#include <QSize>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zoru {

// Filled once per process by GetSystemInfo and never refreshed. The field names are the keys under
// which pages receive the record.
struct SystemInfo {
    std::string brand;
    std::string model;
    std::string cs_product_uuid;
    std::string device_id;
    QSize screen_size;  // read on the GUI thread's first call, and only there
    std::string version;
    std::string channel;
    std::string os_version;
    int32_t network_type = 2;  // 1 wired, 2 anything else
    std::string cpu;
    std::string display_card;
    std::string available_memory;  // free GiB "/" total GiB, e.g. 9.47/16.00
    std::string available_disk;    // free GiB "/" total GiB of "/", whole numbers
    std::string mainboard_name;
    std::string cpu_arch;
    bool filled = false;
};

// Runs `program` (looked up on PATH) with `arguments` split at spaces (double-quoted parts kept
// whole), without a shell, and returns its standard output and standard error as written. On
// failure or after 30 s the result is empty and the failure is logged.
std::string popen(const std::string& program, const std::string& arguments);

// Worked out until a run finds it, then kept for the life of the process.
std::string GetDeviceId();
std::string GetCSProductUUID();
// Copies the device id and a terminating zero into `buffer`, whose size is *length. When it does
// not fit, nothing is copied, *length becomes the size needed and the result is false.
bool GetMacAddress(char* buffer, unsigned int* length);

// The one record of this process, filled on the first call (safe from any thread).
const SystemInfo* GetSystemInfo();

// Process control does nothing on these platforms; callers rely on these fixed results.
double GetCPUUsageRate();
unsigned int FindProcess(const char* name);
std::vector<unsigned int> FindProcessList(const char* name);
int GetProcessPath(const char* name, char* path, unsigned long size);
std::string GetProcessPath(unsigned int pid);
int KillProcess(unsigned int pid);
int KillProcess(const char* name);
void KillOwnProcByPath(std::string path, std::string name);
void StopRunningGame(int);
void StopRunningGame();

// The user id owning the socket that listens on 127.0.0.1 (or any address) at TCP `port`, when the
// system tells (Linux: /proc/net/tcp); nothing otherwise.
std::optional<unsigned int> ListeningPortOwner(unsigned short port);
// The user id owning the local end of the connection from `peer_address`:`peer_port` to
// `address`:`port` (addresses as text, IPv4, IPv6 or IPv4-mapped; a peer on either kind of socket
// gives the same answer) when the system tells (Linux: the kernel's socket diagnostics, one lookup,
// or /proc/net/tcp and tcp6 where those cannot tell); nothing otherwise, also when the peer's end
// is no longer connected. The caller holds `address`:`port`'s end of the connection open: it tells
// a kernel that has no such socket from one without diagnostics for TCP.
std::optional<unsigned int> LoopbackPeerOwner(const std::string& peer_address, unsigned short peer_port,
                                              const std::string& address, unsigned short port);

namespace detail {

inline constexpr std::chrono::milliseconds kPopenLimit{30000};
// The page-count commands may run 30 s and then deliver output for 30 s more.
inline constexpr std::chrono::milliseconds kPageCountLimit{60000};

std::string PopenWithin(const std::string& program, const std::string& arguments,
                        std::chrono::milliseconds limit);
// Standard output only, collected until the command ends or the limit passes (then it is killed);
// whatever arrived is kept.
std::string CollectStdout(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit);
// Splits an arguments text at spaces, keeping double-quoted parts whole.
std::vector<std::string> SplitArguments(const std::string& arguments);

// The value of the first line holding `key`: the text after the first ':' up to the next one,
// every space removed; empty when no line holds the key.
std::string KeyLine(const std::string& profile, const std::string& key);
// The last discrete chip among the names, else the last Intel chip; empty for none.
std::string ChooseDisplayCard(const std::vector<std::string>& names);
// Chip names of the "Chipset Model:" lines of the display profile.
std::vector<std::string> ChipsetNames(const std::string& profile);
// "free/total": total with two decimals, free = total - used with up to six significant digits;
// empty when the total is unknown (negative).
std::string AvailableMemory(double total_gib, double used_gib);
// "free/total" of the file system holding `path`, whole GiB rounded down; empty when unreadable.
std::string AvailableDisk(const char* path);

struct InterfaceFacts {
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool ethernet = false;
    struct Address {
        std::string ip, netmask, broadcast;
    };
    std::vector<Address> addresses;
};
std::vector<InterfaceFacts> CurrentInterfaces();
// 1 when an Ethernet interface that is up, running and not loopback has an address entry whose
// address, netmask and broadcast address are all known; else 2.
int NetworkType(const std::vector<InterfaceFacts>& interfaces);

// The macOS tools' path: hardware, software and display profiles, sysctl and vm_stat.
void FillFromMacTools(SystemInfo& info, std::chrono::milliseconds page_count_limit = kPageCountLimit);
// The facts every platform takes from the toolkit and the root volume.
void FillCommon(SystemInfo& info);
// Defined by the platform file.
void FillPlatform(SystemInfo& info);
std::string PlatformDeviceId();

// Tests: the fill that the first GetSystemInfo call runs (before that call).
using FillFunction = void (*)(SystemInfo&);
void SetFillForTest(FillFunction fill);
// Tests: where GetDeviceId finds the id (null: the platform's source).
using DeviceIdFunction = std::string (*)();
void SetDeviceIdForTest(DeviceIdFunction source);
// Tests: the volume whose figures the record shows, instead of "/" (null: "/"); the text must
// outlive the fills.
void SetVolumeForTest(const char* path);

// What the kernel's socket diagnostics said of one TCP socket.
struct SocketDiagAnswer {
    enum Kind {
        kNoAnswer,      // not asked (a sandbox refuses the socket) or an error other than the next
        kNoSuchSocket,  // -ENOENT: also what a kernel without diagnostics for TCP says
        kFound,
    } kind = kNoAnswer;
    unsigned int uid = 0;
    bool established = false;
};
// Tests: the diagnostics' answer for the socket whose own end has `local_port` and whose other end
// `remote_port` (null: the kernel's). Setting it forgets what earlier answers taught.
using SocketDiagFunction = SocketDiagAnswer (*)(unsigned short local_port, unsigned short remote_port);
void SetSocketDiagForTest(SocketDiagFunction source);

}  // namespace detail

}  // namespace zoru
