// Another local user's program at the order service, for the service's tests. Started as root, it
// becomes the user it is given (its own uid and group, no supplementary groups), then opens
// `count` connections to 127.0.0.1:`port`, each with a WebSocket upgrade from `origin`, and sends an
// order report on each one that was upgraded. It prints one line,
//   "upgraded=<n> answered=<n> closed=<n>"
// (closed: connections the service ended without an upgrade) and holds its connections until its
// standard input ends.
//
// Arguments: <uid> <port> <count> <origin>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads what comes within `timeout_ms`: until `enough` holds for it, the peer ends, or time runs out.
// False when the peer ended the connection.
bool ReadSome(int fd, std::string& got, int timeout_ms, bool (*enough)(const std::string&)) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!enough(got)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool HeaderRead(const std::string& got) {
    return got.find("\r\n\r\n") != std::string::npos;
}

bool AnyByte(const std::string& got) {
    return !got.empty();
}

// One masked text frame, as a browser sends it.
std::string TextFrame(const std::string& payload) {
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    std::string frame;
    frame += static_cast<char>(0x81);
    frame += static_cast<char>(0x80 | payload.size());  // payloads here are under 126 bytes
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const unsigned uid = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const int port = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const std::string origin = argv[4];
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::getuid() != uid)
        return 3;

    const std::string upgrade =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\nOrigin: " +
        origin + "\r\n\r\n";
    const std::string report =
        TextFrame(R"({"cmd":"OrderMember","game_id":1,"uid":"10086","op_type":1,"duration":3600})");
    std::vector<int> held;
    int upgraded = 0;
    int answered = 0;
    int closed = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 4;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return 5;
        held.push_back(fd);
        ::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
        std::string answer;
        const bool open = ReadSome(fd, answer, 10000, HeaderRead);
        if (answer.rfind("HTTP/1.1 101", 0) != 0) {
            if (!open) ++closed;
            continue;
        }
        ++upgraded;
        ::send(fd, report.data(), report.size(), MSG_NOSIGNAL);
        std::string reply;
        ReadSome(fd, reply, 2000, AnyByte);
        if (!reply.empty()) ++answered;
    }
    std::printf("upgraded=%d answered=%d closed=%d\n", upgraded, answered, closed);
    std::fflush(stdout);
    char rest[64];
    while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
    for (int fd : held) ::close(fd);
    return 0;
}
