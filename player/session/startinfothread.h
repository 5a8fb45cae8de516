// The start-information fetch: completes the game-argument record from the service (account type,
// VR token, game detail, start information) and downloads the queue page's pictures. Every caller
// runs it on its own thread with RunWithoutThreadStart, so the record and the service's detail
// cache are never written from two threads; keep it so.
#pragma once

#include <QThread>

#include <cstdint>
#include <string>
#include <utility>

class StartInfoThread : public QThread {
    Q_OBJECT

public:
    explicit StartInfoThread(QObject* parent = nullptr);
    ~StartInfoThread() override;

    // Runs the whole fetch on the calling thread and returns when it is done.
    void RunWithoutThreadStart();

    // 0 after a complete run; 1 to 5 the step that failed.
    int32_t status = 0;

    // The text to show the user after a failed step.
    static std::string error;
    // The downloaded game icon and queue background (single-game edition), as bytes.
    static std::string queue_game_icon;
    static std::string queue_bg;

    // The service's route code as the record's `rooter` list, and its screen code as
    // (orientation, screen_res).
    static std::string ParseServerRooters(int router);
    static std::pair<int32_t, int32_t> ParseServerScreenRes(int screen_res);

protected:
    void run() override;

private:
    bool GetAccountTypeFromServer();
    bool GetGameDetailFromServer();
    bool GetStartInfoFromServer();
    void DownloadQueueGameIcon();
    void DownloadGameBg();
};
