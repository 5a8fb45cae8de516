// Linux sources of the machine facts: /etc/machine-id, DMI, /proc, DRM devices and the OS release.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <utility>

#include "sysinfo.h"
#include "text.h"

namespace zoru::detail {

namespace {

std::string ReadTrimmed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return Trim(file.read(64 * 1024).toStdString());
}

std::string WithoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// The value of the first "name : value" line of a /proc file whose name is `key`.
std::string ProcValue(const QString& path, const std::string& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // /proc files report size 0, so read to the end rather than asking for the size.
    std::istringstream lines(file.readAll().toStdString());
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || Trim(line.substr(0, colon)) != key) continue;
        return Trim(line.substr(colon + 1));
    }
    return {};
}

std::string VendorName(const std::string& id) {
    if (id == "0x8086") return "Intel";
    if (id == "0x10de") return "NVIDIA";
    if (id == "0x1002") return "AMD";
    if (id == "0x1af4") return "Virtio";
    if (id == "0x15ad") return "VMware";
    if (id == "0x1234") return "QEMU";
    return id;
}

// One name per DRM card: vendor and kernel driver, e.g. "Intel i915".
std::vector<std::string> DrmCardNames() {
    std::vector<std::pair<int, std::string>> cards;
    static const QRegularExpression card_name(QRegularExpression::anchoredPattern("card(\\d+)"));
    const QDir drm("/sys/class/drm");
    for (const QString& entry : drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const auto match = card_name.match(entry);
        if (!match.hasMatch()) continue;
        const QString device = drm.filePath(entry) + "/device";
        const std::string vendor = ReadTrimmed(device + "/vendor");
        if (vendor.empty()) continue;
        const std::string driver =
            QFileInfo(QFileInfo(device + "/driver").symLinkTarget()).fileName().toStdString();
        std::string name = VendorName(vendor);
        if (!driver.empty()) name += " " + driver;
        cards.emplace_back(match.captured(1).toInt(), std::move(name));
    }
    std::sort(cards.begin(), cards.end());
    std::vector<std::string> names;
    for (auto& card : cards) names.push_back(std::move(card.second));
    return names;
}

}  // namespace

std::string PlatformDeviceId() {
    // The DMI serial numbers are readable by root only; the machine id is the same for every user.
    std::string id = WithoutSpaces(ReadTrimmed("/etc/machine-id"));
    if (id.empty()) id = WithoutSpaces(ReadTrimmed("/var/lib/dbus/machine-id"));
    return id;
}

void FillPlatform(SystemInfo& info) {
    info.device_id = PlatformDeviceId();
    info.brand = WithoutSpaces(ReadTrimmed("/sys/class/dmi/id/product_name"));
    info.model = WithoutSpaces(ReadTrimmed("/sys/class/dmi/id/product_version"));
    info.mainboard_name = ReadTrimmed("/sys/class/dmi/id/board_name");
    info.os_version = WithoutSpaces(QSysInfo::prettyProductName().toStdString());
    info.cpu = ProcValue("/proc/cpuinfo", "model name");

    // Used memory is what the kernel cannot hand out: total minus available.
    const long long total_kib = std::atoll(ProcValue("/proc/meminfo", "MemTotal").c_str());
    const long long available_kib = std::atoll(ProcValue("/proc/meminfo", "MemAvailable").c_str());
    if (total_kib > 0)
        info.available_memory = AvailableMemory(static_cast<double>(total_kib) / 1024 / 1024,
                                                static_cast<double>(total_kib - available_kib) / 1024 / 1024);

    info.display_card = ChooseDisplayCard(DrmCardNames());
    FillCommon(info);
}

}  // namespace zoru::detail

namespace zoru {

namespace {

QString HexPort(unsigned short port) {
    return QString("%1").arg(port, 4, 16, QChar('0')).toUpper();
}

// The uid of the first socket of /proc/net/tcp that `wanted` accepts (its local address, remote
// address and state, in the table's hex form).
std::optional<unsigned int> TcpSocketOwner(
    const std::function<bool(const QString& local, const QString& remote, const QString& state)>& wanted) {
    // Lines: "sl local_address rem_address st tx:rx tr:when retrnsmt uid ...", addresses in hex.
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    table.readLine();
    while (!table.atEnd()) {
        const QStringList fields = QString::fromLatin1(table.readLine()).simplified().split(' ');
        if (fields.size() < 8 || !wanted(fields[1], fields[2], fields[3])) continue;
        bool ok = false;
        const unsigned int uid = fields[7].toUInt(&ok);
        if (ok) return uid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned int> ListeningPortOwner(unsigned short port) {
    const QString local_port = HexPort(port);
    return TcpSocketOwner([&](const QString& local, const QString&, const QString& state) {
        const QStringList address = local.split(':');
        // 0A: listening
        return state == "0A" && address.size() == 2 && address[1] == local_port &&
               (address[0] == "0100007F" || address[0] == "00000000");
    });
}

std::optional<unsigned int> LoopbackPeerOwner(unsigned short peer_port, unsigned short port) {
    const QString peer = "0100007F:" + HexPort(peer_port);
    const QString ours = "0100007F:" + HexPort(port);
    // 01: established
    return TcpSocketOwner([&](const QString& local, const QString& remote, const QString& state) {
        return state == "01" && local == peer && remote == ours;
    });
}

}  // namespace zoru
