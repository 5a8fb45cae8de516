// Game downloads in the store page: a downloader's notices become calls of the page's download
// functions, and a finished download's speed is reported.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

struct DownloadGameStatus {
    int32_t gameId = 0;
    int32_t noticeType = 0;  // 1 started, 2 progress figures, 3 finished, 4 done with its space
    std::string code;
    int32_t progress = 0;  // percent; 100 is finished
    uint64_t completeSize = 0;
    uint64_t totalSize = 0;
    int32_t speed = 0;  // bytes per second
    uint64_t gameSpace = 0;
    uint64_t needSpace = 0;
};

// Callable from any thread: the page call (and the speed report of a finished download) run on
// the GUI thread, in the order the notices came.
void OnDownloadGameCallback(DownloadGameStatus status);

namespace download_status {

// Seconds left at the notice's speed: 86400 while nothing moves, 0 once all is there.
uint64_t RemainingSeconds(const DownloadGameStatus& status);
// The store page's call for a notice; empty for a kind the page does not take.
QString PageScript(const DownloadGameStatus& status);

}  // namespace download_status
