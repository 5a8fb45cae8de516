// The player's process: one cloud-game session, started by the launcher with "-p" (or "-reboot"),
// or directly for one game with "--gameid=<id>".
#include <QApplication>

#include "logindialog.h"
#include "mainwindow.h"
#include "startup.h"
#include "window_hooks.h"

int main(int argc, char* argv[]) {
    PrepareApplication();
    QApplication app(argc, argv);
    GetPlayerWindowHooks().run_login_dialog = RunLoginDialog;
    InstallMainWindowHooks();
    const int code = RunPlayer(app);
    EndRequests();
    return code;
}
