// The main window's side of the tool menu: the menu, its collapsed handle and the default key
// panel, created hidden; the layout shows the menu.
#include "mainwindow.h"

#include "defaultoperatinginstruction.h"
#include "minor.h"

void MainWindow::CreateToolMenu() {
    minor = new Minor(this);
    toolmenu = new minor_toolmenu(this);
    // A window of its own that nothing shows; it starts hidden.
    default_key_widget = new DefaultOperatingInstruction(this);
    minor->hide();
    toolmenu->hide();
}
