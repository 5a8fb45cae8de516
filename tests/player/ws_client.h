// A WebSocket client for the order service's tests, on its own io_context: every step runs with a
// deadline, so a server that never answers fails the step instead of hanging the test.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace nubilo::test {

class WsClient {
public:
    using error_code = boost::beast::error_code;

    // Connects to 127.0.0.1:`port` and opens the WebSocket, sending `origin` as "Origin" unless it
    // is empty. The handshake's response is kept (Response()).
    error_code Open(const std::string& origin, unsigned short port = 10186, int timeout_ms = 5000) {
        namespace net = boost::asio;
        namespace websocket = boost::beast::websocket;
        ws_.emplace(io_);
        ws_->set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if (!origin.empty()) request.set(boost::beast::http::field::origin, origin);
        }));
        const net::ip::tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
        error_code ec = Run(
            [&](auto done) { boost::beast::get_lowest_layer(*ws_).async_connect(endpoint, [done](error_code e) { done(e); }); },
            timeout_ms);
        if (ec) return ec;
        response_ = {};
        return Run([&](auto done) {
            ws_->async_handshake(response_, "127.0.0.1:" + std::to_string(port), "/",
                                 [done](error_code e) { done(e); });
        }, timeout_ms);
    }

    error_code Send(const std::string& message, bool binary = false, int timeout_ms = 5000) {
        ws_->binary(binary);
        return Run([&](auto done) {
            ws_->async_write(boost::asio::buffer(message), [done](error_code e, std::size_t) { done(e); });
        }, timeout_ms);
    }

    // One whole message; an error when the connection ended, timed_out when nothing came.
    error_code Read(std::string& message, bool* binary = nullptr, int timeout_ms = 5000) {
        boost::beast::flat_buffer buffer;
        const error_code ec = Run([&](auto done) {
            ws_->async_read(buffer, [done](error_code e, std::size_t) { done(e); });
        }, timeout_ms);
        message = boost::beast::buffers_to_string(buffer.data());
        if (binary) *binary = ws_->got_binary();
        return ec;
    }

    const boost::beast::websocket::response_type& Response() const { return response_; }

private:
    // Starts one operation and runs the context until it completes or the time is up; an
    // operation still pending then is ended by closing the socket.
    template <typename Start>
    error_code Run(Start start, int timeout_ms) {
        std::optional<error_code> result;
        io_.restart();
        start([&result](error_code ec) { result = ec; });
        io_.run_for(std::chrono::milliseconds(timeout_ms));
        if (result) return *result;
        error_code ignored;
        boost::beast::get_lowest_layer(*ws_).socket().close(ignored);
        io_.restart();
        io_.run_for(std::chrono::seconds(1));
        return boost::asio::error::timed_out;
    }

    boost::asio::io_context io_;
    std::optional<boost::beast::websocket::stream<boost::beast::tcp_stream>> ws_;
    boost::beast::websocket::response_type response_;
};

}  // namespace nubilo::test
