/*
 * Serves connections one after another on a thread of its own: waits for a request head, sends the
 * scripted reply and ends the connection as asked. The constructor returns once the port listens,
 * so a client can connect at once. The held descriptors belong to the thread until the destructor
 * has joined it.
 */
#include "rawserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nubilo::test {

RawServer::RawServer(QByteArray reply, Ending ending) : reply_(std::move(reply)), ending_(ending) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port; getsockname then writes the chosen one into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("RawServer: cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    stop_.store(true);
    // Joined before the closes, since Serve still uses the listener and the held list.
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listener_);
}

void RawServer::Serve() {
    while (!stop_.load()) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms limit lets an idle thread notice the stop flag.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // Read the request head; the body, if any, is of no interest here.
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            pollfd readable{fd, POLLIN, 0};
            // A client silent for 2000 ms is sent the reply all the same.
            if (::poll(&readable, 1, 2000) <= 0) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, n);
        }
        for (qsizetype done = 0; done < reply_.size();) {
            // One send may take only part of the reply. MSG_NOSIGNAL turns a vanished client into
            // an error instead of a SIGPIPE that would end the process.
            const ssize_t n = ::send(fd, reply_.constData() + done, reply_.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += n;
        }
        if (ending_ == Ending::HalfClose) {
            ::shutdown(fd, SHUT_WR);
            held_.push_back(fd);
        } else {
            ::close(fd);
        }
    }
}

}  // namespace nubilo::test
