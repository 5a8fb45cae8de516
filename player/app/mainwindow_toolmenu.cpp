// The main window's side of the tool menu: the menu, its collapsed handle and the default key
// panel, created hidden; the layout shows the menu.
#include "mainwindow.h"

#include "minor.h"

void MainWindow::CreateToolMenu() {
    minor = new Minor(this);
    toolmenu = new minor_toolmenu(this);
    minor->hide();
    toolmenu->hide();
}
