#include "workers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace dl::detail {
namespace {

// Longer than the 5 s polls, shorter than the time services usually keep an idle connection.
constexpr std::chrono::milliseconds kDefaultIdle(30000);
// After a burst of requests at once, the workers beyond these end at once rather than keep a
// thread and a connection each.
constexpr int kMaxIdle = 4;

// Never destroyed: an idle worker may still wait on it while the process exits.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void(CURL*)>> jobs;
    std::chrono::milliseconds idle_time = kDefaultIdle;
    int idle = 0;
    int alive = 0;
    bool ending = false;
};

Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

thread_local bool t_worker = false;
thread_local CURL* t_handle = nullptr;

void Loop() {
    Pool& pool = ThePool();
    t_worker = true;
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (;;) {
        if (pool.ending) break;
        if (!pool.jobs.empty()) {
            auto job = std::move(pool.jobs.front());
            pool.jobs.pop_front();
            lock.unlock();
            if (!t_handle) t_handle = curl_easy_init();
            job(t_handle);
            job = nullptr;  // the request's captures go before the worker counts as free
            lock.lock();
            continue;
        }
        if (pool.idle >= kMaxIdle) break;
        ++pool.idle;
        const bool woken =
            pool.wake.wait_for(lock, pool.idle_time, [&pool] { return pool.ending || !pool.jobs.empty(); });
        --pool.idle;
        if (!woken) break;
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
    pool.jobs.push_back(std::move(job));
    // Each waiting job has an idle worker of its own, or a new one.
    if (static_cast<int>(pool.jobs.size()) <= pool.idle) {
        pool.wake.notify_one();
        return true;
    }
    try {
        std::thread(Loop).detach();
        ++pool.alive;
        return true;
    } catch (const std::system_error& e) {
        pool.jobs.pop_back();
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
    pool.wake.notify_all();
    const int own = t_worker ? 1 : 0;
    pool.ended.wait(lock, [&pool, own] { return pool.alive == own; });
    pool.ending = false;
    // Posted while the library was shutting down: no worker took them, nobody waits for them.
    auto dropped = std::move(pool.jobs);
    pool.jobs.clear();
    lock.unlock();
}

int LiveWorkers() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.alive;
}

void SetWorkerIdleTime(std::chrono::milliseconds idle) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.idle_time = idle;
}

}  // namespace dl::detail
