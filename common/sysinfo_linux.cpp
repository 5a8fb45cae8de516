// Linux sources of the machine facts: /etc/machine-id, DMI, /proc, DRM devices and the OS release.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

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

using Address16 = std::array<unsigned char, 16>;

// An address as IPv6 bytes, an IPv4 one in its mapped form, so either table compares alike.
std::optional<Address16> Address16Of(const std::string& text) {
    Address16 bytes{};
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        bytes[10] = bytes[11] = 0xff;
        std::memcpy(bytes.data() + 12, &v4, 4);
        return bytes;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
    std::memcpy(bytes.data(), &v6, 16);
    return bytes;
}

// An endpoint of /proc/net/tcp or tcp6: the address as 32-bit words in the kernel's byte order,
// each printed in hex, then ":" and the port in hex.
struct TableEndpoint {
    Address16 address{};
    unsigned short port = 0;
};

// A whole field of hex or decimal digits as a number; nothing for anything else or an overflow.
template <typename Number>
std::optional<Number> NumberOf(std::string_view text, int base) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<TableEndpoint> ParseTableEndpoint(std::string_view field) {
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view address = field.substr(0, colon);
    if (address.size() != 8 && address.size() != 32) return std::nullopt;
    const std::optional<unsigned short> port = NumberOf<unsigned short>(field.substr(colon + 1), 16);
    if (!port) return std::nullopt;
    TableEndpoint endpoint;
    endpoint.port = *port;
    const bool v4 = address.size() == 8;
    unsigned char* target = endpoint.address.data() + (v4 ? 12 : 0);
    if (v4) endpoint.address[10] = endpoint.address[11] = 0xff;
    for (std::size_t word = 0; word < address.size() / 8; ++word) {
        const std::optional<uint32_t> value = NumberOf<uint32_t>(address.substr(word * 8, 8), 16);
        if (!value) return std::nullopt;
        std::memcpy(target + word * 4, &*value, 4);
    }
    return endpoint;
}

// One line of a table: "sl local_address rem_address st tx:rx tr:when retrnsmt uid ...".
struct TableLine {
    std::string_view local, remote, state, uid;
};

std::optional<TableLine> SplitTableLine(std::string_view text) {
    std::array<std::string_view, 8> fields;
    std::size_t count = 0;
    while (count < fields.size()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const std::size_t end = std::min(text.find(' '), text.size());
        fields[count++] = text.substr(0, end);
        text.remove_prefix(end);
    }
    if (count < fields.size()) return std::nullopt;
    return TableLine{fields[1], fields[2], fields[3], fields[7]};
}

// Calls `each` with the lines of a /proc table until it returns false, read to the table's end:
// a /proc file reports no size, so a reader that asks for one (QFile::atEnd()) stops part of the
// way through a large table. One chunk and one line are held however large the table.
template <typename Each>
void EachTableLine(const char* path, Each each) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<char> chunk(64 * 1024);
    std::string pending;
    bool more = true;
    while (more) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; more && (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            more = each(std::string_view(pending).substr(start, end - start));
        pending.erase(0, start);
    }
    if (more && !pending.empty()) each(std::string_view(pending));
    ::close(fd);
}

// The uid of the first socket of /proc/net/tcp or /proc/net/tcp6 that `wanted` accepts (its local
// and remote endpoints, IPv4 ones in their mapped form, and its state in hex): a program on an
// IPv6 socket reaches an IPv4 listener through a mapped address, and is listed in tcp6.
std::optional<unsigned int> TcpSocketOwner(
    const std::function<bool(const TableEndpoint& local, const TableEndpoint& remote,
                             std::string_view state)>& wanted) {
    std::optional<unsigned int> owner;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        EachTableLine(path, [&](std::string_view text) {
            const std::optional<TableLine> line = SplitTableLine(text);
            if (!line) return true;
            // The heading's fields are no endpoints.
            const std::optional<TableEndpoint> local = ParseTableEndpoint(line->local);
            const std::optional<TableEndpoint> remote = ParseTableEndpoint(line->remote);
            if (!local || !remote || !wanted(*local, *remote, line->state)) return true;
            owner = NumberOf<unsigned int>(line->uid, 10);
            return !owner;
        });
        if (owner) break;
    }
    return owner;
}

// Whether an address is an IPv4 one in its mapped form.
bool Mapped(const Address16& address) {
    static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address.data(), kPrefix, sizeof kPrefix) == 0;
}

using detail::SocketDiagAnswer;

// The TCP socket whose own end is `local` and whose other end is `remote`, asked of the kernel's
// socket diagnostics by these four values: one lookup however many sockets the machine has
// (reading the tables costs milliseconds each time, which a flood of connections would pay at
// every accept).
SocketDiagAnswer KernelSocketDiag(const Address16& local, unsigned short local_port, const Address16& remote,
                                  unsigned short remote_port) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return {};
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    // A socket of either kind connected to an IPv4 address is found by its IPv4 values.
    const bool v4 = Mapped(local) && Mapped(remote);
    message.request.sdiag_family = v4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(local_port);
    message.request.id.idiag_dport = htons(remote_port);
    const std::size_t skip = v4 ? 12 : 0;
    std::memcpy(message.request.id.idiag_src, local.data() + skip, 16 - skip);
    std::memcpy(message.request.id.idiag_dst, remote.data() + skip, 16 - skip);
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char buffer[4096];
    ssize_t got = -1;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) == static_cast<ssize_t>(sizeof message))
        got = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    if (got < 0 || !NLMSG_OK(reply, static_cast<unsigned int>(got))) return {};
    SocketDiagAnswer answer;
    if (reply->nlmsg_type == NLMSG_ERROR) {
        if (reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
            static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error == -ENOENT)
            answer.kind = SocketDiagAnswer::kNoSuchSocket;
        return answer;
    }
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return answer;
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    constexpr unsigned char kEstablished = 1;
    answer.kind = SocketDiagAnswer::kFound;
    answer.uid = socket->idiag_uid;
    answer.established = socket->idiag_state == kEstablished;
    return answer;
}

std::atomic<detail::SocketDiagFunction> g_socket_diag_for_test{nullptr};
// Set once the diagnostics have found a TCP socket here: from then on "no such socket" is true.
std::atomic<bool> g_diag_finds_tcp{false};

SocketDiagAnswer AskSocketDiag(const Address16& local, unsigned short local_port, const Address16& remote,
                               unsigned short remote_port) {
    const detail::SocketDiagFunction test = g_socket_diag_for_test.load();
    const SocketDiagAnswer answer =
        test ? test(local_port, remote_port) : KernelSocketDiag(local, local_port, remote, remote_port);
    if (answer.kind == SocketDiagAnswer::kFound) g_diag_finds_tcp.store(true);
    return answer;
}

}  // namespace

namespace detail {

void SetSocketDiagForTest(SocketDiagFunction source) {
    g_socket_diag_for_test.store(source);
    g_diag_finds_tcp.store(false);
}

}  // namespace detail

std::optional<unsigned int> ListeningPortOwner(unsigned short port) {
    const Address16 loopback = *Address16Of("127.0.0.1");
    const Address16 any_v4 = *Address16Of("0.0.0.0");
    const Address16 any_v6{};
    return TcpSocketOwner([&](const TableEndpoint& local, const TableEndpoint&, std::string_view state) {
        // 0A: listening; an IPv6 socket on any address takes the IPv4 port too.
        return state == "0A" && local.port == port &&
               (local.address == loopback || local.address == any_v4 || local.address == any_v6);
    });
}

std::optional<unsigned int> LoopbackPeerOwner(const std::string& peer_address, unsigned short peer_port,
                                              const std::string& address, unsigned short port) {
    const std::optional<Address16> peer = Address16Of(peer_address);
    const std::optional<Address16> ours = Address16Of(address);
    if (!peer || !ours) return std::nullopt;
    const SocketDiagAnswer peer_end = AskSocketDiag(*peer, peer_port, *ours, port);
    if (peer_end.kind == SocketDiagAnswer::kFound)
        return peer_end.established ? std::optional<unsigned int>(peer_end.uid) : std::nullopt;
    // A kernel without diagnostics for TCP says "no such socket" too; this end of the connection,
    // which the caller holds open, tells the two apart.
    if (peer_end.kind == SocketDiagAnswer::kNoSuchSocket &&
        (g_diag_finds_tcp.load() ||
         AskSocketDiag(*ours, port, *peer, peer_port).kind == SocketDiagAnswer::kFound))
        return std::nullopt;
    // Without the diagnostics, the tables. 01: established
    return TcpSocketOwner(
        [&](const TableEndpoint& local, const TableEndpoint& remote, std::string_view state) {
            return state == "01" && local.port == peer_port && local.address == *peer &&
                   remote.port == port && remote.address == *ours;
        });
}

}  // namespace zoru
