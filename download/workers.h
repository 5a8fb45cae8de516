// The threads that run the asynchronous requests. A worker keeps its libcurl handle, and with it
// the open connection and TLS session, from one request to the next: a poll every few seconds
// reuses its connection instead of a new thread opening a new one each time. A request never
// waits for another: with no worker free, a new one starts. A worker left idle for a while ends,
// and so does one that finds enough others idle.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <string>

namespace dl::detail {

// Runs `job` on a worker with that worker's handle (null when none could be made); each job
// leaves the handle with libcurl's defaults. False, with the reason in `error`, when no
// thread could be started; the job was then not taken.
bool RunOnWorker(std::function<void(CURL*)> job, std::string& error);
// Ends every worker and waits for them: the idle ones at once, the busy ones once their job
// returns (not the calling worker, whose handle goes at once). For the library's shutdown, after
// the running requests have been stopped; workers start again afterwards as needed.
void EndWorkers();
// Workers alive, busy or idle.
int LiveWorkers();
// Workers waiting for their next request.
int IdleWorkers();
// How long a worker waits for its next request before it ends; for tests.
void SetWorkerIdleTime(std::chrono::milliseconds idle);

}  // namespace dl::detail
