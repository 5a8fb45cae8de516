#include "workers.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace dl::detail {
namespace {

// Longer than the 5 s polls, shorter than the time services usually keep an idle connection.
constexpr std::chrono::milliseconds kDefaultIdle(30000);
// After a burst of requests at once, the workers beyond these end at once rather than keep a
// thread and a connection each.
constexpr int kMaxIdle = 4;

// One per idle worker, on its own stack.
struct Idle {
    std::condition_variable wake;
    std::function<void(CURL*)> job;
};

// Never destroyed: an idle worker may still wait on it while the process exits.
struct Pool {
    std::mutex mutex;
    std::condition_variable ended;
    // The worker that went idle last takes the next request: its connection is the one most
    // likely still open, and the others are left to reach their idle time and end.
    std::vector<Idle*> idle;
    std::chrono::milliseconds idle_time = kDefaultIdle;
    int alive = 0;
    bool ending = false;
};

Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

thread_local bool t_worker = false;
thread_local CURL* t_handle = nullptr;

void Loop(std::function<void(CURL*)> job) {
    Pool& pool = ThePool();
    t_worker = true;
    std::unique_lock<std::mutex> lock(pool.mutex, std::defer_lock);
    for (;;) {
        if (!t_handle) t_handle = curl_easy_init();
        job(t_handle);
        job = nullptr;  // the request's captures go before the worker counts as free
        lock.lock();
        if (pool.ending || static_cast<int>(pool.idle.size()) >= kMaxIdle) break;
        Idle me;
        pool.idle.push_back(&me);
        me.wake.wait_for(lock, pool.idle_time, [&] { return pool.ending || me.job; });
        if (!me.job) {
            // Timed out or ending: still on the stack, as only a handed job takes it off.
            std::erase(pool.idle, &me);
            break;
        }
        job = std::move(me.job);
        lock.unlock();
    }
    if (t_handle) curl_easy_cleanup(t_handle);
    t_handle = nullptr;
    --pool.alive;
    pool.ended.notify_all();
}

}  // namespace

bool RunOnWorker(std::function<void(CURL*)> job, std::string& error) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Posted while the library is shutting down: nobody waits for it any more.
    if (pool.ending) return true;
    if (!pool.idle.empty()) {
        Idle* worker = pool.idle.back();
        pool.idle.pop_back();
        worker->job = std::move(job);
        worker->wake.notify_one();
        return true;
    }
    try {
        std::thread(Loop, std::move(job)).detach();
        ++pool.alive;
        return true;
    } catch (const std::system_error& e) {
        error = e.what();
        return false;
    }
}

void EndWorkers() {
    Pool& pool = ThePool();
    if (t_worker && t_handle) {
        curl_easy_cleanup(t_handle);
        t_handle = nullptr;
    }
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.ending = true;
    for (Idle* worker : pool.idle) worker->wake.notify_one();
    const int own = t_worker ? 1 : 0;
    pool.ended.wait(lock, [&pool, own] { return pool.alive == own; });
    pool.ending = false;
}

int LiveWorkers() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.alive;
}

int IdleWorkers() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return static_cast<int>(pool.idle.size());
}

void SetWorkerIdleTime(std::chrono::milliseconds idle) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.idle_time = idle;
}

}  // namespace dl::detail
