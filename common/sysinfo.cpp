/*
 * Gathers facts about the machine (ids, hardware names, memory, disk, network, screen) into one
 * record shared by the whole process. GetSystemInfo fills that record once and hands out a pointer
 * to it. FillFromMacTools builds it by running command-line tools through popen and CollectStdout,
 * cutting their text into values and leaving the rest to FillCommon. A tool that fails yields
 * empty text, which ends as an empty field or a zero count. GetDeviceId keeps a cache of its own,
 * apart from the record. The process functions at the end act on nothing and return fixed values.
 */
#include "sysinfo.h"

#include <QGuiApplication>
#include <QNetworkInterface>
#include <QScreen>
#include <QSysInfo>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "log.h"
#include "secrets.h"
#include "toolparam.h"

namespace zoru {

namespace {

// Written inside the call_once of GetSystemInfo, except screen_size, which is set later and on the
// GUI thread only.
SystemInfo g_info;
std::once_flag g_fill_once;
// Null in these hooks means the real source. They are atomic because the functions that read them
// may run on any thread.
std::atomic<detail::FillFunction> g_fill_for_test{nullptr};
std::atomic<detail::DeviceIdFunction> g_device_id_for_test{nullptr};
std::atomic<const char*> g_volume_for_test{nullptr};

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because directories usually carry the execute bit too.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable regular file of that name in the PATH directories; absolute paths are taken
// as they are. Empty PATH entries (the current folder) are skipped.
std::string FindOnPath(const std::string& program) {
    if (program.empty()) return {};
    // A name with a slash is never joined to the PATH directories: "/bin/sh" is taken as it is,
    // while "bin/sh" gives an empty result.
    if (program.find('/') != std::string::npos)
        return program.front() == '/' && IsExecutableFile(program) ? program : std::string();
    if (!qEnvironmentVariableIsSet("PATH")) return {};
    std::istringstream dirs(qgetenv("PATH").toStdString());
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

// `what` is removed as a whole, not character by character: ".\n" turns "1234.\n" into "1234" but
// leaves a lone "." in place. It must not be empty, since an empty text is found at every position
// and the loop would not end.
std::string RemoveAll(std::string text, const std::string& what) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// A whole number at the start of the text; 0 for an empty or unreadable text.
long long ToCount(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::string Fixed2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

}  // namespace

// Within this namespace the name hides the C library's popen. No shell is involved: the arguments
// are split by SplitArguments and handed to the program directly.
std::string popen(const std::string& program, const std::string& arguments) {
    return detail::PopenWithin(program, arguments, detail::kPopenLimit);
}

namespace detail {

// Splits at spaces outside double quotes; the quotes are dropped and there is no escape character.
// For example, -n "a b" "" gives three parts: -n, a b and an empty one. Runs of spaces add no
// empty parts, and an unclosed quote reaches to the end of the text.
std::vector<std::string> SplitArguments(const std::string& arguments) {
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    bool pending = false;  // a token has begun (it may be an empty quoted one)
    for (const char c : arguments) {
        if (c == '"') {
            quoted = !quoted;
            pending = true;
        } else if (c == ' ' && !quoted) {
            if (pending) parts.push_back(current);
            current.clear();
            pending = false;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending) parts.push_back(current);
    return parts;
}

// Empty text can mean that the program was not found, did not complete or printed nothing; only
// the first two are logged as errors. The arguments and the output, which can hold the serial
// number, are logged in test mode only.
std::string PopenWithin(const std::string& program, const std::string& arguments,
                        std::chrono::milliseconds limit) {
    const bool test = IsTest();
    if (test) Log(debug, "{}: {} {}", "popen", program, arguments);
    const std::string path = FindOnPath(program);
    if (path.empty()) {
        Log(error, "{}: {}", "popen", program + " not found");
        return {};
    }
    ChildRun run = RunChild(path, SplitArguments(arguments), true, limit);
    if (!run.completed) {
        Log(error, "{}: {}", "popen", program + ": " + run.error);
        return {};
    }
    if (test) Log(debug, "{}: {}", "popen", run.output);
    // A member of a local is not moved by a plain return, so without std::move the output would be
    // copied.
    return std::move(run.output);
}

// Unlike PopenWithin, takes arguments already split, logs nothing itself and returns what was
// collected even when the run did not complete.
std::string CollectStdout(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit) {
    const std::string path = FindOnPath(program);
    if (path.empty()) return {};
    return RunChild(path, arguments, false, limit).output;
}

// Takes the first line that contains the key anywhere and returns the text between its first and
// second colon, with every space removed: "Model Name: Mac mini" gives "Macmini". If that line has
// no colon the search ends there with an empty result.
std::string KeyLine(const std::string& profile, const std::string& key) {
    std::istringstream lines(profile);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(key) == std::string::npos) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return {};
        const size_t next = line.find(':', colon + 1);
        std::string value =
            line.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
        return RemoveAll(std::move(value), " ");
    }
    return {};
}

std::vector<std::string> ChipsetNames(const std::string& profile) {
    std::vector<std::string> names;
    std::istringstream lines(profile);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Chipset Model:") == std::string::npos) continue;
        // The matched text contains a colon, so this search cannot fail.
        const size_t colon = line.find(':');
        const size_t next = line.find(':', colon + 1);
        std::string name =
            line.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
        // Only the first space goes, normally the one after the colon, so the spaces inside a name
        // stay, unlike in KeyLine.
        if (const size_t space = name.find(' '); space != std::string::npos) name.erase(space, 1);
        names.push_back(std::move(name));
    }
    return names;
}

// Any name without "Intel" wins over one with it, and within each kind the last one listed wins.
// An empty list gives an empty name.
std::string ChooseDisplayCard(const std::vector<std::string>& names) {
    std::string intel;
    std::string discrete;
    for (const std::string& name : names) (name.find("Intel") != std::string::npos ? intel : discrete) = name;
    return discrete.empty() ? intel : discrete;
}

std::string AvailableMemory(double total_gib, double used_gib) {
    // Written as a negation so that NaN is refused along with negative totals.
    if (!(total_gib >= 0)) return {};
    // Both figures are printed first and read back, so the difference matches what is shown.
    const std::string total = Fixed2(total_gib);
    const std::string used = Fixed2(used_gib);
    // The stream's default six significant digits hide the residue of the subtraction. With 16 and
    // 9.376 GiB the texts are "16.00" and "9.38", and the answer is "6.62/16.00"; the free part is
    // not padded, so 8 used gives "8/16.00".
    std::ostringstream free;
    free << std::strtod(total.c_str(), nullptr) - std::strtod(used.c_str(), nullptr);
    return free.str() + "/" + total;
}

std::string AvailableDisk(const char* path) {
    struct statvfs fs {};
    if (::statvfs(path, &fs) != 0) return {};
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero. 26214400
    // blocks of 4096 bytes, shifted right by 30, give 100 GiB, and fractions are cut off, not
    // rounded.
    const unsigned long long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    const unsigned long long free = (static_cast<unsigned long long>(fs.f_bavail) * unit) >> 30;
    const unsigned long long total = (static_cast<unsigned long long>(fs.f_blocks) * unit) >> 30;
    return std::to_string(free) + "/" + std::to_string(total);
}

// Copies Qt's view into plain structs, so NetworkType can judge any list without asking the
// system.
std::vector<InterfaceFacts> CurrentInterfaces() {
    std::vector<InterfaceFacts> result;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        InterfaceFacts facts;
        const auto flags = interface.flags();
        facts.up = flags.testFlag(QNetworkInterface::IsUp);
        facts.running = flags.testFlag(QNetworkInterface::IsRunning);
        facts.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        facts.ethernet = interface.type() == QNetworkInterface::Ethernet;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            facts.addresses.push_back({entry.ip().toString().toStdString(),
                                       entry.netmask().toString().toStdString(),
                                       entry.broadcast().toString().toStdString()});
        result.push_back(std::move(facts));
    }
    return result;
}

// Returns 1 when an Ethernet interface is up, running and has an address complete with netmask and
// broadcast, otherwise 2, which includes having no network at all. IPv6 has no broadcast address,
// so an IPv6 entry does not qualify.
int NetworkType(const std::vector<InterfaceFacts>& interfaces) {
    for (const InterfaceFacts& facts : interfaces) {
        if (!facts.up || !facts.running || facts.loopback || !facts.ethernet) continue;
        for (const auto& address : facts.addresses)
            if (!address.ip.empty() && !address.netmask.empty() && !address.broadcast.empty()) return 1;
    }
    return 2;
}

// Call it after device_id is set, because cs_product_uuid is copied from it.
void FillCommon(SystemInfo& info) {
    info.network_type = NetworkType(CurrentInterfaces());
    const char* volume = g_volume_for_test.load();
    info.available_disk = AvailableDisk(volume ? volume : "/");
    info.version = GetStringVersion();
    info.channel = get_channel();
    info.cpu_arch = QSysInfo::currentCpuArchitecture().toStdString();
    info.cs_product_uuid = info.device_id;
}

// The tools run one after another on the calling thread. `page_count_limit` applies to each of the
// five counting runs, not to their sum.
void FillFromMacTools(SystemInfo& info, std::chrono::milliseconds page_count_limit) {
    const std::string hardware = popen("system_profiler", "SPHardwareDataType");
    info.device_id = KeyLine(hardware, "Serial Number (system)");
    info.brand = KeyLine(hardware, "Model Name");
    info.model = KeyLine(hardware, "Model Identifier");

    info.cpu = RemoveAll(popen("sysctl", "-n machdep.cpu.brand_string"), "\n");

    const std::string total_text = RemoveAll(popen("sysctl", "-n hw.memsize"), "\n");
    char* end = nullptr;
    const double total_bytes = std::strtod(total_text.c_str(), &end);
    // strtod leaves `end` at the start when it reads no number, which tells a failed sysctl from a
    // real zero; the memory field then stays empty.
    const bool total_known = end != total_text.c_str();

    // The shell runs only these fixed pipelines; nothing from outside goes into them.
    const auto count = [&](const std::string& program, const std::vector<std::string>& arguments) {
        return CollectStdout(program, arguments, page_count_limit);
    };
    // A count that cannot be read enters the sum below as 0.
    const long long page_size = ToCount(RemoveAll(count("sysctl", {"-n", "hw.pagesize"}), "\n"));
    const long long pageable =
        ToCount(RemoveAll(count("sysctl", {"-n", "vm.page_pageable_internal_count"}), "\n"));
    const long long purgeable = ToCount(RemoveAll(count("sysctl", {"-n", "vm.page_purgeable_count"}), "\n"));
    // vm_stat ends its numbers with a period and awk's print adds a newline, so both go together;
    // the next pipeline uses printf and leaves only the period.
    const long long wired =
        ToCount(RemoveAll(count("/bin/sh", {"-c", "vm_stat | awk '/ wired/ { print $4 }'"}), ".\n"));
    const long long compressed =
        ToCount(RemoveAll(count("/bin/sh", {"-c", "vm_stat | awk '/ occupied/ { printf $5 }'"}), "."));
    // With 16384-byte pages, (500000 - 20000 + 100000 + 60000) pages are 10485760000 bytes, or
    // 9.77 GiB; of 16 GiB that shows as "6.23/16.00".
    const double used_bytes =
        static_cast<double>(pageable - purgeable + wired + compressed) * static_cast<double>(page_size);
    info.available_memory =
        total_known ? AvailableMemory(total_bytes / kGiB, used_bytes / kGiB) : std::string();

    info.display_card = ChooseDisplayCard(ChipsetNames(popen("system_profiler", "SPDisplaysDataType")));
    info.os_version = KeyLine(popen("system_profiler", "SPSoftwareDataType"), "System Version");
    info.mainboard_name.clear();
    FillCommon(info);
}

// Takes effect only when set before the first GetSystemInfo, since the fill is not repeated.
void SetFillForTest(FillFunction fill) {
    g_fill_for_test.store(fill);
}

// Null restores the platform's source. An id that GetDeviceId already keeps is still returned,
// whatever is set here.
void SetDeviceIdForTest(DeviceIdFunction source) {
    g_device_id_for_test.store(source);
}

// The pointer is stored, not the text, so the string must stay valid as long as a fill may read
// it.
void SetVolumeForTest(const char* path) {
    g_volume_for_test.store(path);
}

}  // namespace detail

std::string GetDeviceId() {
    // The machine's id stays while the process runs and every queue poll sends it, so an id once
    // found is kept; a run that found none is tried again at the next call.
    static std::mutex mutex;
    static std::string kept;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!kept.empty()) return kept;
    }
    // The lookup runs without the lock, so a slow source does not hold it. Threads that arrive
    // together may each look up the id, and the first non-empty result is the one kept.
    const detail::DeviceIdFunction source = g_device_id_for_test.load();
    std::string id = source ? source() : detail::PlatformDeviceId();
    const std::lock_guard<std::mutex> lock(mutex);
    if (kept.empty()) kept = id;
    return id;
}

std::string GetCSProductUUID() {
    return GetDeviceId();
}

// Copies the device id, not a network address. `length` holds the buffer's size on entry and is
// changed only when that is too small: a 12-character id with a length of 10 returns false and
// sets it to 13, the terminating null included. An id that was not found succeeds as an empty
// string.
bool GetMacAddress(char* buffer, unsigned int* length) {
    if (!buffer || !length) return false;
    const std::string id = GetDeviceId();
    if (id.size() + 1 > *length) {
        *length = static_cast<unsigned int>(id.size() + 1);
        return false;
    }
    std::memcpy(buffer, id.c_str(), id.size() + 1);
    return true;
}

const SystemInfo* GetSystemInfo() {
    std::call_once(g_fill_once, [] {
        // An exception leaving the lambda would keep the once flag unset, and the whole fill would
        // run again at the next call.
        try {
            if (const detail::FillFunction fill = g_fill_for_test.load())
                fill(g_info);
            else
                detail::FillPlatform(g_info);
        } catch (const std::exception& e) {
            Log(error, "GetSystemInfo: {}", e.what());
        } catch (...) {
            Log(error, "GetSystemInfo: {}", "unknown error");
        }
        // Marks the attempt as finished, not as successful: after an exception the fields set
        // before it stay and the others keep their defaults.
        g_info.filled = true;
        // The serial ids go out in every request's headers and stay out of the log.
        RegisterFixedSecret(g_info.device_id);
        RegisterFixedSecret(g_info.cs_product_uuid);
    });
    // Screens belong to the GUI thread: the size is read there, at the first call made on it.
    static bool screen_read = false;  // touched on the GUI thread only
    // The instance is null before the application object exists, and the cast fails for an
    // application without a GUI; either way a later call can still read the size.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!screen_read && qobject_cast<const QGuiApplication*>(app) &&
        QThread::currentThread() == app->thread()) {
        screen_read = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) g_info.screen_size = screen->size();
    }
    return &g_info;
}

double GetCPUUsageRate() {
    return 0.0;
}

unsigned int FindProcess(const char*) {
    return 0;
}

std::vector<unsigned int> FindProcessList(const char*) {
    return {};
}

// Leaves the caller's buffer untouched, so nothing may be read from it after the 0.
int GetProcessPath(const char*, char*, unsigned long) {
    return 0;
}

std::string GetProcessPath(unsigned int) {
    return {};
}

int KillProcess(unsigned int) {
    return 0;
}

int KillProcess(const char*) {
    return 1;
}

void KillOwnProcByPath(std::string, std::string) {}

void StopRunningGame(int) {}

void StopRunningGame() {}

}  // namespace zoru
