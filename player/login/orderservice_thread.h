// The local order service on a thread of its own, for as long as its owner (the login dialog)
// lives. Keeps Asio's headers in the service's own sources.
#pragma once

#include <memory>

class OrderServiceThread {
public:
    // Starts the service (StartWebsocketService) and runs its context on a new thread.
    OrderServiceThread();
    // Stops the context (pending work and peers are dropped) and joins the thread.
    ~OrderServiceThread();
    OrderServiceThread(const OrderServiceThread&) = delete;
    OrderServiceThread& operator=(const OrderServiceThread&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};
