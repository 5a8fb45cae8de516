// The local WebSocket order service on boost.beast. The only source file with the beast headers:
// they are heavy, so nothing else includes them.
//
// One listener accepts on 127.0.0.1:10186; each connection is a session on its own strand that
// answers {"cmd":"OrderMember",...} with {"result": 0} and stores the duration. Only the service's
// web host may open a connection (its "Origin"), since the bought time decides whether a game may
// start. A failed listen is retried every 5 s; a retry that succeeds starts accepting.
#include "orderservice.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <memory>
#include <sstream>

#include "hosts.h"
#include "log.h"
#include "toolparam.h"

std::atomic<int32_t> g_buy_duration_on_websit{0};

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

class session : public std::enable_shared_from_this<session> {
public:
    session(tcp::socket&& socket, std::shared_ptr<const std::string> origin)
        : ws_(std::move(socket)), origin_(std::move(origin)) {}

    void run() {
        // The upgrade request is read first, so its origin is checked before the handshake.
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
        http::async_read(ws_.next_layer(), read_buffer_, request_,
                         beast::bind_front_handler(&session::on_request, shared_from_this()));
    }

private:
    void on_request(error_code ec, std::size_t) {
        if (ec) return fail(ec, "accept");
        const std::string origin(request_[http::field::origin]);
        if (!websocket::is_upgrade(request_) || origin != *origin_) {
            zoru::Log(zoru::warning, "拒绝来源不明的连接：{}", origin.empty() ? "(无)" : origin);
            refusal_.result(http::status::forbidden);
            refusal_.version(request_.version());
            refusal_.set(http::field::server, kServerName);
            refusal_.keep_alive(false);
            refusal_.prepare_payload();
            http::async_write(ws_.next_layer(), refusal_,
                              [self = shared_from_this()](error_code, std::size_t) {});
            return;
        }
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
        ws_.read_message_max(kMaxMessage);
        ws_.async_accept(request_, beast::bind_front_handler(&session::on_accept, shared_from_this()));
    }

    void on_accept(error_code ec) {
        if (ec) return fail(ec, "accept");
        read_buffer_.clear();
        read_next();
    }

    void read_next() {
        ws_.async_read(read_buffer_, beast::bind_front_handler(&session::on_read, shared_from_this()));
    }

    void on_read(error_code ec, std::size_t) {
        if (ec == websocket::error::closed) return;
        if (ec) return fail(ec, "read");
        const std::string text = beast::buffers_to_string(read_buffer_.data());
        read_buffer_.consume(read_buffer_.size());
        zoru::Log(zoru::debug, "{}: {}", "on_read", text);
        try {
            std::istringstream in(text);
            pt::ptree tree;
            pt::read_json(in, tree);
            if (tree.get<std::string>("cmd") == "OrderMember") on_order_member(tree);
        } catch (const std::exception& e) {
            zoru::Log(zoru::warning, "{}: {}", "on_read", std::string(e.what()));
        }
    }

    void on_order_member(const pt::ptree& tree) {
        tree.get<int32_t>("game_id");
        tree.get<std::string>("uid");
        tree.get<int32_t>("op_type");
        const int32_t duration = tree.get<int32_t>("duration");
        static constexpr char kReply[] = R"({"result": 0})";
        constexpr std::size_t size = sizeof(kReply) - 1;
        net::buffer_copy(reply_buffer_.prepare(size), net::buffer(kReply, size));
        reply_buffer_.commit(size);
        ws_.binary(ws_.got_binary());
        ws_.async_write(reply_buffer_.data(), beast::bind_front_handler(&session::on_write, shared_from_this()));
        g_buy_duration_on_websit.store(duration);
    }

    void on_write(error_code ec, std::size_t bytes) {
        if (ec) return fail(ec, "write");
        reply_buffer_.consume(bytes);
        read_next();
    }

    websocket::stream<beast::tcp_stream> ws_;
    const std::shared_ptr<const std::string> origin_;
    beast::flat_buffer read_buffer_;
    beast::flat_buffer reply_buffer_;
    http::request<http::string_body> request_;
    http::response<http::empty_body> refusal_;
};

class listener : public std::enable_shared_from_this<listener> {
public:
    listener(net::io_context& io_context, std::string origin)
        : io_context_(io_context),
          origin_(std::make_shared<const std::string>(std::move(origin))),
          acceptor_(io_context),
          endpoint_(net::ip::make_address_v4("127.0.0.1"), kOrderServicePort) {}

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
                fail(ec, "bind");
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
        return true;
    }

    void on_accept(error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted) return;
            fail(ec, "accept");
            auto timer = std::make_shared<net::steady_timer>(io_context_, kAcceptRetry);
            timer->async_wait([self = shared_from_this(), timer](const error_code& waited) {
                if (!waited) self->accept_next();
            });
            return;
        }
        std::make_shared<session>(std::move(socket), origin_)->run();
        accept_next();
    }

    net::io_context& io_context_;
    // Fixed on the caller's thread: the sessions never read the settings.
    const std::shared_ptr<const std::string> origin_;
    tcp::acceptor acceptor_;
    tcp::endpoint endpoint_;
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
