// Loopback connections for the socket-owner lookups: one whose owner is asked for, connected pairs
// on 127.0.0.1 that fill the kernel's TCP tables as a busy machine's, and the answers the socket diagnostics
// give on systems where they cannot tell (zoru::detail::SetSocketDiagForTest).
#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sysinfo.h"

namespace nubilo::test {

// `count` TCP sockets (count / 2 connected pairs: both ends are listed), open until the object goes.
class LoopbackSockets {
public:
    LoopbackSockets() = default;
    LoopbackSockets(const LoopbackSockets&) = delete;
    LoopbackSockets& operator=(const LoopbackSockets&) = delete;
    // Reset, so that none stays listed (in TIME_WAIT) for the tests after.
    ~LoopbackSockets() {
        const linger now{1, 0};
        for (int fd : fds_) {
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            ::close(fd);
        }
    }

    // Raises the descriptor limit as far as needed (with `spare` more) and opens them; an empty
    // text when they are open, otherwise why not.
    QString Open(int count, int spare = 1024) {
        if (count <= 0) return {};
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return "no descriptor limit";
        const rlim_t wanted = static_cast<rlim_t>(count) + static_cast<rlim_t>(spare);
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = std::min(wanted, limit.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::getrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limit.rlim_cur < wanted)
            return QString("%1 descriptors allowed, %2 needed").arg(limit.rlim_cur).arg(wanted);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0) ::close(listener);
            return "no listener";
        }
        QString failure;
        for (int i = 0; i < count / 2 && failure.isEmpty(); ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (client < 0) {
                failure = "a socket refused";
                break;
            }
            fds_.push_back(client);
            if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                failure = "a connection refused";
                break;
            }
            const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) {
                failure = "an accept failed";
                break;
            }
            fds_.push_back(accepted);
        }
        ::close(listener);
        return failure;
    }

private:
    std::vector<int> fds_;
};

// An address and port as the socket API gives them, as text and number.
inline std::pair<std::string, unsigned short> EndpointOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return {text, ntohs(v4.sin_port)};
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return {text, ntohs(v6.sin6_port)};
}

// One loopback connection: "IPv4", "IPv6" (::1) or "IPv4-mapped" (an IPv6 socket reaching an IPv4
// listener), its connecting end made by the thread's file-system uid `owner`.
class LoopbackConnection {
public:
    LoopbackConnection(const QString& family, uid_t owner) {
        const bool v6_server = family == "IPv6";
        const int server_family = v6_server ? AF_INET6 : AF_INET;
        listener_ = ::socket(server_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (v6_server) {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof v6;
        } else {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        }
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        if (family == "IPv4-mapped") {
            const auto port = reinterpret_cast<const sockaddr_in&>(address).sin_port;
            sockaddr_in6 mapped{};
            mapped.sin6_family = AF_INET6;
            mapped.sin6_port = port;
            ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr);
            std::memcpy(&address, &mapped, sizeof mapped);
            length = sizeof mapped;
        }
        // A socket takes its owner from the file-system uid of the thread that makes it.
        const uid_t before = ::setfsuid(owner);
        client_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setfsuid(before);
        if (::connect(client_, reinterpret_cast<const sockaddr*>(&address), length) != 0) return;
        accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        socklen_t peer_length = sizeof peer_;
        if (accepted_ >= 0 &&
            ::getpeername(accepted_, reinterpret_cast<sockaddr*>(&peer_), &peer_length) != 0) {
            ::close(accepted_);
            accepted_ = -1;
        }
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection() {
        for (int fd : {listener_, client_, accepted_})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return accepted_ >= 0; }

    // Ends the connecting end: with a FIN, or at once with a reset.
    void CloseClient(bool reset) {
        if (reset) {
            const linger now{1, 0};
            ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        ::close(client_);
        client_ = -1;
    }

    // The owner of the connecting end, as the accepting side asks for it by the ends' addresses
    // while connected (a reset end is no longer named by the system).
    std::optional<unsigned int> PeerOwner() const {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        ::getsockname(accepted_, reinterpret_cast<sockaddr*>(&local), &length);
        const auto [peer_address, peer_port] = EndpointOf(peer_);
        const auto [address, port] = EndpointOf(local);
        return zoru::LoopbackPeerOwner(peer_address, peer_port, address, port);
    }

private:
    int listener_ = -1;
    int client_ = -1;
    int accepted_ = -1;
    sockaddr_storage peer_{};
};

// "kernel": the diagnostics as they are; "no TCP diagnostics": a kernel without them for TCP,
// which says "no such socket" of every socket; "refused": a sandbox, where they cannot be asked.
inline zoru::detail::SocketDiagFunction SocketDiagnostics(const QString& name) {
    using zoru::detail::SocketDiagAnswer;
    if (name == "no TCP diagnostics")
        return
            [](unsigned short, unsigned short) { return SocketDiagAnswer{SocketDiagAnswer::kNoSuchSocket}; };
    if (name == "refused") return [](unsigned short, unsigned short) { return SocketDiagAnswer{}; };
    return nullptr;
}

}  // namespace nubilo::test
