// The local WebSocket order service on boost.beast. The only source file with the beast headers:
// they are heavy, so nothing else includes them.
//
// One listener accepts on 127.0.0.1:10186; each connection is a session on its own strand that
// answers {"cmd":"OrderMember",...} with {"result": 0} and keeps the report when it fits the
// session. Only a program of this user (the peer's owner, asked of the system as the connection is
// accepted) from the service's web host (its "Origin") may open a connection. Any local program of
// the user can send that header, so the service is built to outlast the rest: a few connections
// still in their upgrade (the newest pushes out the oldest) and a few upgraded ones (a new one is
// refused when they are all taken, so a flood never pushes out the order page's socket), apart from
// them room for the connections of the browser the service sent on to the order page, a short
// limit for the upgrade, no request bodies, descriptors left for the program's own windows, and
// refusals logged a few times a second. The reported duration is only a hint: the login dialog
// asks the service for the account's time before it counts. A failed
// listen is retried every 5 s; a retry that succeeds starts accepting.
#include "orderservice.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string_view>

#include "child_process.h"
#include "excerpt.h"
#include "hosts.h"
#include "log.h"
#include "sysinfo.h"
#include "text.h"
#include "toolparam.h"

std::atomic<int32_t> g_buy_duration_on_websit{0};

namespace {

// The port the service listens on, 0 while it does not.
std::atomic<unsigned short> g_listening_port{0};

// An order page offered to the browser: the last part of its local address, where it goes, until when.
struct OfferedPage {
    std::string key;
    std::string url;
    std::chrono::steady_clock::time_point until;
};
std::mutex g_offer_mutex;
// Every address handed out works once until it expires, so a second order click leaves the first
// one's page working; only the player's own clicks add one.
std::deque<OfferedPage> g_offers;
constexpr std::size_t kMaxOffers = 16;
constexpr auto kOfferTime = std::chrono::minutes(1);
// The passes of the browsers that were sent on to an order page: a random value in a cookie of the
// service's host, which the browser sends with the page's WebSocket upgrade where it may. It keeps
// a connection of the page's own, never one for any other local program.
std::deque<std::string> g_passes;
constexpr std::size_t kMaxPasses = 16;
constexpr std::string_view kPassCookie = "nubilo_order";

std::string RandomHex() {
    std::random_device random;
    std::string text;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) text += kHex[random() % 16];
    return text;
}

// The page the key was offered for, once; the browser's pass for it comes with it.
std::optional<std::pair<std::string, std::string>> TakeOfferedPage(std::string_view key) {
    std::lock_guard<std::mutex> lock(g_offer_mutex);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(g_offers, [&](const OfferedPage& offer) { return now > offer.until; });
    const auto offer = std::find_if(g_offers.begin(), g_offers.end(),
                                    [&](const OfferedPage& listed) { return listed.key == key; });
    if (offer == g_offers.end()) return std::nullopt;
    std::string url = std::move(offer->url);
    g_offers.erase(offer);
    if (g_passes.size() >= kMaxPasses) g_passes.pop_front();
    g_passes.push_back(RandomHex());
    return std::make_pair(std::move(url), g_passes.back());
}

// Whether the "Cookie" field of an upgrade request holds a pass the service gave out.
bool HoldsPass(std::string_view cookies) {
    std::lock_guard<std::mutex> lock(g_offer_mutex);
    while (!cookies.empty()) {
        const std::size_t end = std::min(cookies.find(';'), cookies.size());
        std::string_view pair = cookies.substr(0, end);
        cookies.remove_prefix(std::min(end + 1, cookies.size()));
        while (pair.starts_with(' ')) pair.remove_prefix(1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || pair.substr(0, equals) != kPassCookie) continue;
        const std::string_view value = pair.substr(equals + 1);
        if (std::find(g_passes.begin(), g_passes.end(), value) != g_passes.end()) return true;
    }
    return false;
}

std::mutex g_report_mutex;
std::optional<OrderReport> g_report;
// The user and game whose reports are kept.
std::optional<std::pair<std::string, int32_t>> g_expected;

}  // namespace

std::string OfferOrderPage(const std::string& url) {
    const unsigned short port = g_listening_port.load();
    if (port == 0) return {};
    const std::string key = RandomHex();
    std::lock_guard<std::mutex> lock(g_offer_mutex);
    if (g_offers.size() >= kMaxOffers) g_offers.pop_front();
    g_offers.push_back(OfferedPage{key, url, std::chrono::steady_clock::now() + kOfferTime});
    return "http://127.0.0.1:" + std::to_string(port) + "/order/" + key;
}

void ExpectOrderReports(const std::string& uid, int32_t game_id) {
    std::lock_guard<std::mutex> lock(g_report_mutex);
    g_expected.emplace(uid, game_id);
}

std::optional<OrderReport> TakeOrderReport() {
    std::lock_guard<std::mutex> lock(g_report_mutex);
    g_buy_duration_on_websit.store(0);
    return std::exchange(g_report, std::nullopt);
}

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace pt = boost::property_tree;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

// The order page knows this name of the server, whatever Boost's own version string is.
constexpr const char* kServerName = "Boost.Beast/322 websocket-server-async";
// One command is a few dozen bytes; anything this large is not the order page.
constexpr std::size_t kMaxMessage = 64 * 1024;
// The order page needs one connection; a reload or a second order page may overlap it briefly.
// More than this at a time in their upgrade is a flood, and the oldest gives way to the newest, so
// the page that reports a purchase is served however many idle connections came before it.
constexpr std::size_t kMaxConnections = 8;
// Upgraded connections: a newer one is refused rather than one that is open, which may be the
// order page's own.
constexpr std::size_t kMaxOpenConnections = 8;
// Upgraded connections of browsers the service sent on to an order page (they hold a pass): counted
// apart, so no other connections, however early, take the page's room. A reload of the page or a
// second page pushes out the oldest.
constexpr std::size_t kMaxPageConnections = 4;
// A longer stay is no purchase.
constexpr int32_t kMaxBought = 366 * 24 * 3600;
// From accept to a finished upgrade; the order page needs a few milliseconds.
constexpr auto kHandshakeTime = std::chrono::seconds(5);
// Room for the upgrade request's header; an 8 KB "Origin" is still read, and refused.
constexpr std::size_t kMaxHeader = 16 * 1024;
// Descriptors never taken by a connection: the web engine opens files whenever a window opens.
constexpr int kReservedDescriptors = 128;
constexpr auto kListenRetry = std::chrono::seconds(5);
// A failing accept (out of descriptors, say) is tried again after a pause, not in a tight loop.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// Windows' access-denied and address-in-use values; POSIX systems report others, so the port
// walk never happens there and the order page's port stays the one it knows.
constexpr int kWalkErrors[] = {10013, 10048};
constexpr int kWalkPorts = 10;

void fail(error_code ec, const char* what) {
    zoru::Log(zoru::error, "{}: {},{}", what, ec.value(), ec.message());
}

// A connection's failure: floods make many at once, so they are logged a few times a second.
void fail_connection(error_code ec, const char* what) {
    static zoru::RepeatLimit limit;
    if (auto note = limit.Next())
        zoru::Log(zoru::error, "{}: {},{}{}", what, ec.value(), ec.message(), *note);
}

// Who holds the other end of an accepted loopback connection: only a program of this user is
// served, since another user's program could take the rooms of the order page's socket or report a
// purchase. Unknown: the system does not tell, or the peer's end is already gone.
enum class Peer { kOwn, kOtherUser, kUnknown };

Peer PeerOf(const tcp::socket& socket) {
    error_code peer_ec;
    error_code local_ec;
    const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    const tcp::endpoint local = socket.local_endpoint(local_ec);
    if (peer_ec || local_ec) return Peer::kUnknown;
    const std::optional<unsigned int> owner = zoru::LoopbackPeerOwner(
        peer.address().to_string(), peer.port(), local.address().to_string(), local.port());
    if (!owner) return Peer::kUnknown;
    return *owner == ::geteuid() ? Peer::kOwn : Peer::kOtherUser;
}

// Whether a descriptor this high leaves the reserve free (descriptors are given lowest first).
bool WithinReserve(int fd) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    return static_cast<rlim_t>(fd) + kReservedDescriptors < limit.rlim_cur;
}

class session;

// The connections in their upgrade and the upgraded ones, shared by the listener and the sessions.
struct connections {
    std::mutex mutex;
    std::deque<std::weak_ptr<session>> upgrading;
    std::deque<std::weak_ptr<session>> open;
    std::deque<std::weak_ptr<session>> pages;  // upgraded ones that hold a pass

    // Keeps the newest connections in their upgrade; the oldest beyond the cap is pushed out.
    void admit(const std::shared_ptr<session>& connection);
    // Moves the connection to the upgraded ones (the pages' own when it holds a pass); false when
    // the others are all taken.
    bool promote(const std::shared_ptr<session>& connection, bool holds_pass);
};

bool Same(const std::weak_ptr<session>& listed, const std::shared_ptr<session>& connection) {
    return !listed.owner_before(connection) && !connection.owner_before(listed);
}

class session : public std::enable_shared_from_this<session> {
public:
    session(tcp::socket&& socket, std::shared_ptr<const std::string> origin, std::shared_ptr<connections> all)
        : ws_(std::move(socket)),
          origin_(std::move(origin)),
          all_(std::move(all)),
          request_buffer_(kMaxHeader) {
        parser_.header_limit(static_cast<std::uint32_t>(kMaxHeader));
    }

    void run() {
        // The upgrade request is read first, so its origin is checked before the handshake; the
        // whole upgrade must be done in time.
        beast::get_lowest_layer(ws_).expires_after(kHandshakeTime);
        http::async_read(ws_.next_layer(), request_buffer_, parser_,
                         beast::bind_front_handler(&session::on_request, shared_from_this()));
    }

    // Ends the connection to make room for a newer one; its pending operations end quietly.
    void push_out() {
        net::post(ws_.get_executor(), [self = shared_from_this()] {
            self->pushed_out_ = true;
            beast::get_lowest_layer(self->ws_).close();
        });
    }

private:
    void on_request(error_code ec, std::size_t) {
        // A body (unexpected_body) or an oversized header ends here too: the upgrade has none.
        if (ec) return failed(ec, "accept");
        const auto& request = parser_.get();
        constexpr std::string_view kOrderPage = "/order/";
        if (request.method() == http::verb::get && !websocket::is_upgrade(request) &&
            request.target().starts_with(kOrderPage))
            return send_on(request, std::string_view(request.target()).substr(kOrderPage.size()));
        const std::string origin(request[http::field::origin]);
        if (!websocket::is_upgrade(request) || origin != *origin_) {
            static zoru::RepeatLimit limit;
            if (auto note = limit.Next())
                zoru::Log(zoru::warning, "拒绝来源不明的连接：{}{}",
                          origin.empty() ? "(无)" : zoru::LogExcerpt(origin), *note);
            refusal_.result(http::status::forbidden);
            refusal_.version(request.version());
            refusal_.set(http::field::server, kServerName);
            refusal_.keep_alive(false);
            refusal_.prepare_payload();
            http::async_write(ws_.next_layer(), refusal_,
                              [self = shared_from_this()](error_code, std::size_t) {});
            return;
        }
        if (!all_->promote(shared_from_this(), HoldsPass(request[http::field::cookie]))) {
            static zoru::RepeatLimit limit;
            if (auto note = limit.Next()) zoru::Log(zoru::warning, "连接过多，拒绝新的连接{}", *note);
            beast::get_lowest_layer(ws_).close();
            return;
        }
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
        ws_.read_message_max(kMaxMessage);
        ws_.async_accept(request, beast::bind_front_handler(&session::on_accept, shared_from_this()));
    }

    // The browser's way to the order page: sent on to it once (the connection is this user's
    // own, as every connection that reaches here); anything else finds nothing.
    void send_on(const http::request<http::empty_body>& request, std::string_view key) {
        const std::optional<std::pair<std::string, std::string>> page = TakeOfferedPage(key);
        refusal_.version(request.version());
        refusal_.set(http::field::server, kServerName);
        refusal_.set(http::field::cache_control, "no-store");
        if (page) {
            zoru::Log(zoru::debug, "浏览器已转往订购页面");
            refusal_.result(http::status::see_other);
            refusal_.set(http::field::location, page->first);
            // The page's own upgrade comes from the service's web origin: a cookie of another
            // site, sent only when it may cross sites.
            refusal_.set(http::field::set_cookie, std::string(kPassCookie) + "=" + page->second +
                                                      "; Path=/; HttpOnly; Secure; SameSite=None");
            refusal_.set("Referrer-Policy", "no-referrer");
        } else {
            static zoru::RepeatLimit limit;
            if (auto note = limit.Next()) zoru::Log(zoru::warning, "订购页面地址无效或已用过{}", *note);
            refusal_.result(http::status::not_found);
        }
        refusal_.keep_alive(false);
        refusal_.prepare_payload();
        http::async_write(ws_.next_layer(), refusal_, [self = shared_from_this()](error_code, std::size_t) {
            error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
    }

    void on_accept(error_code ec) {
        if (ec) return failed(ec, "accept");
        // The stream's own time limits take over from the upgrade's.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        read_next();
    }

    void read_next() {
        ws_.async_read(read_buffer_, beast::bind_front_handler(&session::on_read, shared_from_this()));
    }

    void on_read(error_code ec, std::size_t) {
        if (ec == websocket::error::closed) return;
        if (ec) return failed(ec, "read");
        const std::string text = beast::buffers_to_string(read_buffer_.data());
        read_buffer_.consume(read_buffer_.size());
        // Any local program may send messages as fast as it likes.
        static zoru::RepeatLimit messages;
        if (auto note = messages.Next()) zoru::Log(zoru::debug, "{}: {}{}", "on_read", zoru::LogExcerpt(text), *note);
        try {
            pt::ptree tree;
            zoru::ReadJsonTree(text, tree);
            if (tree.get<std::string>("cmd") == "OrderMember") on_order_member(tree);
        } catch (const std::exception& e) {
            static zoru::RepeatLimit limit;
            if (auto note = limit.Next())
                zoru::Log(zoru::warning, "{}: {}{}", "on_read", zoru::LogExcerpt(e.what()), *note);
        }
    }

    void on_order_member(const pt::ptree& tree) {
        OrderReport report;
        report.game_id = tree.get<int32_t>("game_id");
        report.uid = tree.get<std::string>("uid");
        tree.get<int32_t>("op_type");
        report.duration = tree.get<int32_t>("duration");
        static constexpr char kReply[] = R"({"result": 0})";
        constexpr std::size_t size = sizeof(kReply) - 1;
        net::buffer_copy(reply_buffer_.prepare(size), net::buffer(kReply, size));
        reply_buffer_.commit(size);
        ws_.binary(ws_.got_binary());
        ws_.async_write(reply_buffer_.data(), beast::bind_front_handler(&session::on_write, shared_from_this()));
        keep(std::move(report));
    }

    // Only a report that can be this session's purchase is kept: a refused one, sent after it by
    // any local program, must not take its place.
    static void keep(OrderReport report) {
        std::lock_guard<std::mutex> lock(g_report_mutex);
        const bool fits = g_expected && report.uid == g_expected->first &&
                          report.game_id == g_expected->second && report.duration >= 1 &&
                          report.duration <= kMaxBought;
        if (!fits) {
            static zoru::RepeatLimit limit;
            if (auto note = limit.Next())
                zoru::Log(zoru::error, "拒绝订购报告：uid={}，game_id={}，duration={}{}",
                          zoru::LogExcerpt(report.uid, 128), report.game_id, report.duration, *note);
            return;
        }
        g_buy_duration_on_websit.store(report.duration);
        g_report = std::move(report);
    }

    void on_write(error_code ec, std::size_t bytes) {
        if (ec) return failed(ec, "write");
        reply_buffer_.consume(bytes);
        read_next();
    }

    void failed(error_code ec, const char* what) {
        if (!pushed_out_) fail_connection(ec, what);
    }

    websocket::stream<beast::tcp_stream> ws_;
    const std::shared_ptr<const std::string> origin_;
    const std::shared_ptr<connections> all_;
    beast::flat_buffer request_buffer_;  // the upgrade request's header only
    beast::flat_buffer read_buffer_;
    beast::flat_buffer reply_buffer_;
    http::request_parser<http::empty_body> parser_;
    http::response<http::empty_body> refusal_;
    bool pushed_out_ = false;
};

void connections::admit(const std::shared_ptr<session>& connection) {
    std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(upgrading, [](const std::weak_ptr<session>& c) { return c.expired(); });
    while (upgrading.size() >= kMaxConnections) {
        if (auto oldest = upgrading.front().lock()) oldest->push_out();
        upgrading.pop_front();
        static zoru::RepeatLimit limit;
        if (auto note = limit.Next()) zoru::Log(zoru::warning, "连接过多，关闭最早的连接{}", *note);
    }
    upgrading.push_back(connection);
}

bool connections::promote(const std::shared_ptr<session>& connection, bool holds_pass) {
    std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(upgrading,
                  [&](const std::weak_ptr<session>& c) { return c.expired() || Same(c, connection); });
    if (holds_pass) {
        std::erase_if(pages, [](const std::weak_ptr<session>& c) { return c.expired(); });
        if (pages.size() >= kMaxPageConnections) {
            if (auto oldest = pages.front().lock()) oldest->push_out();
            pages.pop_front();
        }
        pages.push_back(connection);
        return true;
    }
    std::erase_if(open, [](const std::weak_ptr<session>& c) { return c.expired(); });
    if (open.size() >= kMaxOpenConnections) return false;
    open.push_back(connection);
    return true;
}

class listener : public std::enable_shared_from_this<listener> {
public:
    listener(net::io_context& io_context, std::string origin)
        : io_context_(io_context),
          origin_(std::make_shared<const std::string>(std::move(origin))),
          acceptor_(io_context),
          endpoint_(net::ip::make_address_v4("127.0.0.1"), kOrderServicePort) {}
    // The service's end: nothing is offered on its port any more.
    ~listener() { g_listening_port.store(0); }

    // Open, bind (walking ports only on the Windows errors) and listen; retried in 5 s on failure.
    void start_listen() {
        if (!listen_once()) {
            auto timer = std::make_shared<net::steady_timer>(io_context_, kListenRetry);
            timer->async_wait(beast::bind_front_handler(&listener::timer_listen, shared_from_this(), timer));
        }
    }

    void timer_listen(std::shared_ptr<net::steady_timer>, const error_code& ec) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
            zoru::Log(zoru::error, "timer_listen: {}", ec.message());
            return;
        }
        start_listen();
        accept_next();
    }

    // Starts one accept when the acceptor listens; a failed listen has no acceptor to accept on.
    void accept_next() {
        if (!acceptor_.is_open()) return;
        acceptor_.async_accept(net::make_strand(io_context_),
                               beast::bind_front_handler(&listener::on_accept, shared_from_this()));
    }

private:
    bool listen_once() {
        error_code ec;
        acceptor_.open(endpoint_.protocol(), ec);
        if (ec) {
            fail(ec, "open");
            return false;
        }
        // The library makes its sockets without close-on-exec; a child must not keep the port.
        zoru::SetCloseOnExec(acceptor_.native_handle());
        acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (ec) {
            fail(ec, "set_option");
            acceptor_.close(ec);
            return false;
        }
        for (int tried = 1;; ++tried) {
            acceptor_.bind(endpoint_, ec);
            if (!ec) break;
            const bool walk = ec.value() == kWalkErrors[0] || ec.value() == kWalkErrors[1];
            if (!walk || tried == kWalkPorts) {
                log_bind_failure(ec);
                error_code ignored;
                acceptor_.close(ignored);
                return false;
            }
            endpoint_.port(endpoint_.port() + 1);
        }
        acceptor_.listen(128, ec);
        if (ec) {
            fail(ec, "listen");
            error_code ignored;
            acceptor_.close(ignored);
            return false;
        }
        zoru::Log(zoru::debug, "在{}:{}侦听", endpoint_.address().to_string(), endpoint_.port());
        g_listening_port.store(endpoint_.port());
        bind_failure_.clear();
        return true;
    }

    // Logged once per cause: a port that another user holds stays held, and the 5 s retries would
    // fill the log. That user would receive the order page's reports, so the owner is named.
    void log_bind_failure(error_code ec) {
        const std::optional<unsigned int> owner =
            ec == net::error::address_in_use ? zoru::ListeningPortOwner(endpoint_.port()) : std::nullopt;
        const bool foreign = owner && *owner != ::geteuid();
        const std::string failure =
            std::to_string(ec.value()) + (foreign ? "/" + std::to_string(*owner) : "");
        if (failure == bind_failure_) return;
        bind_failure_ = failure;
        fail(ec, "bind");
        if (foreign)
            zoru::Log(zoru::error, "端口{}被用户{}占用，订购结果无法送达本程序", endpoint_.port(), *owner);
    }

    void on_accept(error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted) return;
            fail_connection(ec, "accept");
            auto timer = std::make_shared<net::steady_timer>(io_context_, kAcceptRetry);
            timer->async_wait([self = shared_from_this(), timer](const error_code& waited) {
                if (!waited) self->accept_next();
            });
            return;
        }
        zoru::SetCloseOnExec(socket.native_handle());
        if (!WithinReserve(socket.native_handle())) {
            static zoru::RepeatLimit limit;
            if (auto note = limit.Next()) zoru::Log(zoru::error, "描述符将尽，拒绝连接{}", *note);
            error_code ignored;
            socket.close(ignored);
        } else if (const Peer peer = PeerOf(socket); peer != Peer::kOwn) {
            // Closed before it takes any room: the rooms are this user's. Only a connection of
            // another user is called so: a peer that has already gone is most often this user's.
            if (peer == Peer::kOtherUser) {
                static zoru::RepeatLimit limit;
                if (auto note = limit.Next()) zoru::Log(zoru::warning, "拒绝其他用户的连接{}", *note);
            } else {
                static zoru::RepeatLimit limit;
                if (auto note = limit.Next()) zoru::Log(zoru::debug, "关闭用户不明的连接{}", *note);
            }
            error_code ignored;
            socket.close(ignored);
        } else {
            auto connection = std::make_shared<session>(std::move(socket), origin_, connections_);
            connections_->admit(connection);
            connection->run();
        }
        accept_next();
    }

    net::io_context& io_context_;
    // Fixed on the caller's thread: the sessions never read the settings.
    const std::shared_ptr<const std::string> origin_;
    tcp::acceptor acceptor_;
    tcp::endpoint endpoint_;
    const std::shared_ptr<connections> connections_ = std::make_shared<connections>();
    // The last bind failure logged, so a retry that fails the same way stays quiet.
    std::string bind_failure_;
};

}  // namespace

std::string OrderServiceOrigin() {
    if (zoru::IsTest()) return std::string("http://") + zoru::kTestWebHost + ":" + std::to_string(zoru::kTestWebPort);
    return std::string("https://") + zoru::kWebHost;
}

void StartWebsocketService(boost::asio::io_context& io_context) {
    auto server = std::make_shared<listener>(io_context, OrderServiceOrigin());
    server->start_listen();
    server->accept_next();
}
