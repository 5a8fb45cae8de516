// Keeps the resource files below the data folder's cache folder in step with the service's list.
// One worker per process; across processes the lock "SyncResource" lets one process run.
#pragma once

#include <functional>
#include <string>

// Waits for the previous run, then starts a new one. Every callback runs on the worker thread:
// on_success("ok") when the list was gone through or another process is synchronising,
// on_failure(text) when the list could not be had or read, on_progress(index, total) before each
// element. limit_types (always on in the single-game edition) keeps only types 5 and 7.
void DL_SyncResource(std::function<void(std::string)> on_success, std::function<void(std::string)> on_failure,
                     std::function<void(int, int)> on_progress, bool limit_types);
// Asks the running worker to stop at its next check and waits for it.
void DL_StopSyncResource();

namespace dl::detail {

// The resource path from the service as a path below the cache folder: leading "/" and "\" cut
// off; empty when it would leave the folder or names no file.
std::string SafeResourcePath(const std::string& relative_path);
// Asks the running worker to stop at its next check, without waiting for it.
void AskSyncResourceToStop();

}  // namespace dl::detail
