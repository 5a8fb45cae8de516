/*
 * Owns an I/O context and the one thread that runs it. The constructor sets the service up before
 * that thread exists; the destructor must stop the context first, or the join would never return.
 */
#include "orderservice_thread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <string>
#include <thread>

#include "log.h"
#include "orderservice.h"

struct OrderServiceThread::State {
    boost::asio::io_context context;
    std::thread thread;
};

namespace {

void RunOrderService(boost::asio::io_context& context) {
    // Without this guard run() would return as soon as no work was pending.
    const auto work = boost::asio::make_work_guard(context);
    for (;;) {
        try {
            // An exception from a handler leaves the context unstopped, so the loop can enter
            // run() again without restart().
            context.run();
            return;
        } catch (const std::exception& e) {
            zoru::Log(zoru::error, "websocket线程异常：{}", std::string(e.what()));
        }
    }
}

}  // namespace

OrderServiceThread::OrderServiceThread() : state_(std::make_unique<State>()) {
    StartWebsocketService(state_->context);
    state_->thread = std::thread([context = &state_->context] { RunOrderService(*context); });
}

OrderServiceThread::~OrderServiceThread() {
    state_->context.stop();
    if (state_->thread.joinable()) state_->thread.join();
}
