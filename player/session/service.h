// The player's account and entitlement object: one per process, reached through g_service. It
// holds the single-instance lock, the cached game detail and the platform answers, the ids the
// page needs, the quitting flag, and polls the minors' rules of the single-game edition.
#pragma once

#include <QObject>
#include <QString>

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace zoru {
class SystemMutex;
}

enum GamePlatform : int { GamePlatform_Cube = 0, GamePlatform_Steam = 1 };

class Service : public QObject {
    Q_OBJECT

public:
    explicit Service(QObject* parent = nullptr);
    ~Service() override;

    // Takes the single-instance lock; false while another player holds it. Errors of the lock
    // file reach the caller as zoru::SystemMutexException.
    bool Start();
    void Stop();
    bool IsQuitting() const { return quitting; }
    void SetQuitting() { quitting = true; }
    // After a login: the detail as the logged-in user sees it.
    void OnLogin();

    // Game detail (cached reply of the service) and the questions answered from it.
    const boost::property_tree::ptree* GetGameDetail(std::string* error, bool use_cache);
    bool IsFangkuaiGame();
    bool IsSteamGame();
    bool IsTryPlay();
    bool IsBikeTrainer();
    bool IsSteamBought();
    bool IsSteamActive();
    // Platform answers; empty when the service gave none (asked again next time).
    std::optional<bool> IsFangkuaiBinded();
    std::optional<bool> IsSteamBinded();
    std::optional<bool> IsFangkuaiBought();
    void SetFangkuaiBinded(bool binded);
    void SetSteamBinded(bool binded);
    void ClearSteamBinded();
    void SetFangkuaiBought(bool bought);
    // The Steam account the pages stored for the current user.
    bool ReadSteamUserInfo(std::string& name, std::string& password, std::string& serial_id);
    // The binding, purchase and activation pages, run modally over parent. The callback runs
    // after the page has closed, only when the binding, purchase or activation is then recorded.
    void BindPlatform(QWidget* parent, GamePlatform platform, std::function<void()> callback);
    void BuyGame(QWidget* parent, GamePlatform platform, std::function<void()> callback);
    // Gives the in-session panels the account calls above.
    void FillPanelHost();
    void ActiveGame(QWidget* parent, GamePlatform platform, std::function<void()> callback);
    // Has the service synchronise the user's Steam games, showing the wait box meanwhile.
    bool SyncSteamGame();
    int GetLeftDuration();
    // The same question, with nothing (the reason logged) when the service did not answer.
    std::optional<int> QueryLeftDuration();
    // The same without waiting: `done` gets the answer on the GUI thread.
    void AskLeftDuration(std::function<void(std::optional<int>)> done);
    void KillPythonProcess();

    // Session information.
    std::string get_uuid();
    bool ReadVrInfo(std::string& error);
    bool GetCarrierServer(std::string& net_id);
    QString get_game_arguments();

    int32_t gid = 0;
    int32_t roomid = -1;
    std::vector<int64_t> python_pids;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::unique_ptr<zoru::SystemMutex> instance_lock;
    int timer_id = 0;
    std::optional<bool> fangkuai_binded;
    std::optional<bool> steam_binded;
    std::optional<bool> fangkuai_bought;
    boost::property_tree::ptree game_detail;
    bool quitting = false;
};

extern Service* g_service;
