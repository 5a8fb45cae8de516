// The bridge's page events and SQL access, on the main window's database.
#include "mainwindow.h"
#include "mychannel.h"
#include "page_events.h"
#include "page_sql.h"

#include <QWebEngineView>

void MyChannel::notify(int event_type, QString json_str) {
    page_events::Notify(event_type, json_str, page_events::LauncherHooks(view()));
}

QString MyChannel::get_tables() {
    return g_main_window ? page_sql::GetTables(g_main_window->database()) : QString();
}

QString MyChannel::db_exec(QString sql) {
    return g_main_window ? page_sql::DbExec(g_main_window->database(), sql) : QString();
}
