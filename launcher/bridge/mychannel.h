// The launcher's bridge object: what the store page and the launcher's pop-up pages reach as
// "mychannel" besides the common calls: window and dialog calls, user data, starting and
// watching the player.
#pragma once

#include <QList>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "gameargs.h"
#include "generalchannel.h"
#include "player_state.h"

class QWebEngineView;

// The start information of the store page turned into a record. False, with the reason in
// `error`, when a required key is missing or a value has the wrong kind.
bool ParseStartInfo(const QString& start_info, zoru::GameArgumentsRecord& record, std::string& error);

// The start information for the log, its tokens written as "***".
std::string StartInfoLogText(const QString& start_info);

// A pop-up web window over the main window, from the event loop: type 5 hidden and gone after
// 5 s, any other type modal and destroyed when it closes. A page's claim is held as long as the
// window is there.
void OpenNewWindow(int window_type, QString url, int width, int height, QString title_content,
                   webshell::OpeningClaim claim = {});

// The executable inside an application bundle folder ("X.app/Contents/MacOS/X").
QString BundleExecutable(const QString& bundle);
// The player's executable: the bundle in the launcher bundle's PlugIns folder.
QString PlayerProgram();

class MyChannel : public GeneralChannel {
    Q_OBJECT

public:
    MyChannel(QWidget* window, QWebEngineView* view);
    ~MyChannel() override;

    void QueryPopupStatFromServer(int game_id);
    void GameEndPopup(int game_id);
    // Reports the start or the end of a game download; callable from any thread.
    void StatGameLog(bool start, int game_id);
    // One report's result (GUI thread): the reply after a success, the error text after a failure.
    void StatGameLogCallback(bool success, bool start, int game_id, std::string text);

    // Runs the helper tool once with these arguments; `type` names the answer's event.
    static void StartPython(QList<QString> args, QString type, int timeout_seconds);

    // Tests start a stand-in of the player instead of the bundle's.
    static QString player_program_override;

public slots:
    void close();
    void close2();
    void close3();
    void close4(QString arg);
    void restore();
    void maximize();
    void minimize();
    bool is_maximized();
    void show_settings();
    void show_download_path_settings();
    void repair();
    void feedback_in_home(QString code);
    QString open_new_window(int window_type, QString url, int width = 480, int height = 320,
                            QString title_content = QString());
    void save_userinfo(QString value);
    void save_data(QString key, QString value);
    QString get_data(QString key);
    void delete_data(QString key);
    QString get_version();
    QString start_game2(QString start_info, QString full_start_info);
    void OnGameError(std::shared_ptr<QProcess> process, QProcess::ProcessError error);
    void OnLocalGameStarted();
    void OnNubiloStarted();
    void OnGameFinished(std::shared_ptr<QProcess> process, int exitCode, QProcess::ExitStatus exitStatus,
                        int game_id, bool is_local_game);
    // Measures bandwidth and latency for 5 s; returns an identifier at once, the page gets
    // testSpeedResult later.
    QString test_speed(QString uid, QString gcode, int gameid, QString router, QString vr_host);
    QString get_game_status();
    void active_shop_window();
    void active_player_window();
    void play_sound(int type);
    // A program the user picks, as a local-game record; empty when cancelled or refused.
    QString get_open_filename(QString caption, QString filter);
    QString get_download_game_path();
    // The Steam helper tool: ends the listed tools, runs one request (its answer comes later as a
    // page event), and tells whether the test tool's block is there.
    void kill_steam();
    void call_steam(QString arg1, QString arg2, QString arg3, QString arg4, QString arg5, QString arg6,
                    QString arg7, QString arg8, int timeout_seconds);
    bool is_game_tool_running();
    void run_javascript(QString code);
    // Account and purchase notices of the pages.
    void notify(int event_type, QString json_str);
    // The page's SQL access to the launcher database.
    QString get_tables();
    QString db_exec(QString sql);

private:
    // A notice for the user over the page's call, the page's one box at a time: the empty text, or
    // the refusal to answer the page.
    QString ShowPageNotice(const QString& text);
    // Starts the exit from the main window, or closes a dialog (then true), from the event loop.
    bool CloseHost();

    // Download reports: the report id ("cid") of each game's last started download, and a
    // second map that no report uses; both only under the mutex.
    std::map<int32_t, std::string> download_report_ids;
    std::map<int32_t, std::string> download_report_spare;
    std::mutex download_report_mutex;
    int32_t popup_game_id = 0;
    int32_t popup_window_type = 0;
    int32_t activity_id = 0;
    std::string activity_name;
    std::string activity_url;
    std::string activity_desc;
    QString kept_start_info;
};
