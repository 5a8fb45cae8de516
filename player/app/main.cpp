// The player's process: one cloud-game session, started by the launcher with "-p" (or "-reboot"),
// or directly for one game with "--gameid=<id>".
#include <QApplication>

#include "mainwindow.h"
#include "startup.h"

int main(int argc, char* argv[]) {
    PrepareApplication();
    QApplication app(argc, argv);
    InstallMainWindowHooks();
    return RunPlayer(app);
}
