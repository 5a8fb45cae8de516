// The local WebSocket order service: while the login dialog exists, the membership order page (a
// page of the service's web host) reports the play time just bought with {"cmd":"OrderMember",...}
// on 127.0.0.1:10186; the report (and its duration in g_buy_duration_on_websit) waits for the
// dialog's order timer, which confirms the time with the service before it counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace boost::asio {
class io_context;
}

// The "duration" of the last "OrderMember" command kept; written on the service's thread, read on
// the GUI thread.
extern std::atomic<int32_t> g_buy_duration_on_websit;

// An "OrderMember" command as the page sent it: a claim, not a confirmed purchase.
struct OrderReport {
    std::string uid;
    int32_t game_id = 0;
    int32_t duration = 0;
};
// The reports to keep from now on: 1 s to 366 days for this user and game. Any other report is
// refused as it comes, so it never displaces one that fits. Until this is called none is kept.
void ExpectOrderReports(const std::string& uid, int32_t game_id);
// The last fitting report not yet taken; taking it also sets g_buy_duration_on_websit to 0.
std::optional<OrderReport> TakeOrderReport();

inline constexpr unsigned short kOrderServicePort = 10186;

// The order page's address to hand to the system browser: a local address of the service that
// sends the browser on to `url`, once, within a minute, and only to a program of this user, so the
// token in `url` never stands on a command line. Empty while the service does not listen.
std::string OfferOrderPage(const std::string& url);

// Listens on 127.0.0.1:10186 and accepts on `io_context`; returns at once. The caller runs the
// context on one thread and stops it to end the service (pending work and peers are dropped).
void StartWebsocketService(boost::asio::io_context& io_context);

// The one origin allowed to open the service: the service's web host in the current mode.
std::string OrderServiceOrigin();
