// The local WebSocket order service: while the login dialog exists, the membership order page (a
// page of the service's web host) reports the play time just bought with {"cmd":"OrderMember",...}
// on 127.0.0.1:10186; the duration lands in g_buy_duration_on_websit for the dialog's order timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace boost::asio {
class io_context;
}

// The "duration" of the last "OrderMember" command; written on the service's thread, read on the
// GUI thread.
extern std::atomic<int32_t> g_buy_duration_on_websit;

inline constexpr unsigned short kOrderServicePort = 10186;

// Listens on 127.0.0.1:10186 and accepts on `io_context`; returns at once. The caller runs the
// context on one thread and stops it to end the service (pending work and peers are dropped).
void StartWebsocketService(boost::asio::io_context& io_context);

// The one origin allowed to open the service: the service's web host in the current mode.
std::string OrderServiceOrigin();
