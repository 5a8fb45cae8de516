// A bare TCP server on 127.0.0.1 for transport faults an HTTP server library cannot make: it reads
// one request head per connection, writes the scripted bytes and then closes, half-closes or
// just holds the connection.
#pragma once

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace nubilo::test {

class RawServer {
public:
    enum class Ending {
        Close,      // close the connection
        HalfClose,  // stop sending (FIN) but keep the connection open until the server ends
    };

    RawServer(QByteArray reply, Ending ending);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    quint16 Port() const { return port_; }
    int Connections() const { return connections_.load(); }

private:
    void Serve();

    QByteArray reply_;
    Ending ending_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace nubilo::test
