// The player's bridge object: what the game page and the player's page windows reach as
// "mychannel" besides the common calls: stream reports, the user's stored values, account
// events, pop-up windows, page SQL, the session's start arguments, quitting and full screen.
#pragma once

#include <QList>
#include <QString>

#include "generalchannel.h"

class QWebEngineView;

class MyChannel : public GeneralChannel {
    Q_OBJECT

public:
    MyChannel(QWidget* window, QWebEngineView* view);
    ~MyChannel() override;

    static void StartPython(QList<QString> args, QString type, int timeout_seconds);

public slots:
    void zoru_game_resolutions(QString data);
    void zoru_latency(int latency);
    void zoru_cloud_id(QString cid);
    void zoru_first_frame_arrived();
    void zoru_nubigame_notice(QString data);
    void zoru_nubigame_error(QString data);
    void close();
    QString get_data(QString key);
    // No save_userinfo on this bridge: its pages store the user with save_data("userInfo", …);
    // only the pop-up pages' bridge has it.
    void save_data(QString key, QString value);
    void delete_data(QString key);
    void notify(int event_type, QString json_str);
    QString open_new_window(int window_type, QString url, int width, int height, QString title_content);
    QString get_tables();
    QString db_exec(QString sql);
    void kill_steam();
    void call_steam(QString arg1, QString arg2, QString arg3, QString arg4, QString arg5, QString arg6,
                    QString arg7, QString arg8, int timeout_seconds);
    QString get_game_arguments();
    void notify_game_status(QString status, QString data);
    void notify_game_error(QString code, QString data);
    QString request_quit(bool need_prompt, bool restart);
    void switch_fullscreen();
};
