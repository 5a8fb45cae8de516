// The bridge of the pages in the player's pop-up windows: closing the window, the user data store,
// opening windows over the main window, the overlay switch, session facts and the helper tool.
#pragma once

#include "generalchannel.h"

#include <QList>
#include <QString>

class MyH5Channel : public GeneralChannel {
    Q_OBJECT

public:
    MyH5Channel(QWidget* parent, QWebEngineView* view);

    static void StartPython(QList<QString> args, QString type, int timeout_seconds);
    // How long a hidden window (type 5) may load before it goes (tests shorten it).
    static int hidden_window_lifetime_ms;

    // Overrides of the base's slots; the page reaches them through those slots (a second slot of
    // the same name would leave the choice to the web channel).
    QString get_system_info() override;
    bool is_test() override;
    void set_ini_str(QString key, QString value) override;
    int get_int_var(QString name) override;
    QString get_str_var(QString name) override;
    QString open_url(QString url) override;
    void log(int log_level, QString msg) override;
    // A Browser window over the main window (the base's goes over the bridge window's parent).
    QString open_window(QString args) override;

public slots:
    void close();
    void close2();
    void close3();
    void close4(QString arg);
    void add_shared_script(int script_id, QString script_name);
    QString get_deviceId();
    void save_data(QString key, QString value);
    QString get_data(QString key);
    void delete_data(QString key);
    void notify(int event_type, QString json_str);
    QString open_new_window(int window_type, QString url, int width, int height, QString title_content);
    QString open_new_window(int window_type, QString url, int width, int height);
    QString open_new_window(int window_type, QString url, int width);
    QString open_new_window(int window_type, QString url);
    void make_window_transparent();
    void save_userinfo(QString value);
    void kill_steam();
    void call_steam(QString arg1, QString arg2, QString arg3, QString arg4, QString arg5, QString arg6,
                    QString arg7, QString arg8, int timeout_seconds);
    QString get_game_arguments();

private:
    void CloseParent();

    QWidget* m_parent;
};
