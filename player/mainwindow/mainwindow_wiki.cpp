// The wiki window: one article of the shipped web UI's wiki, or any address, in a modal web dialog
// over the main window. Every help link of the player ends here.
#include "mainwindow.h"

#include <QPointer>

#include "browserdialog.h"
#include "config.h"
#include "queryvalue.h"

BrowserDialog* g_wiki_dlg = nullptr;

void MainWindow::ShowWiki(std::string wiki_code) {
    // The code is text of a page or of the service: encoded, it stays one value of the query.
    QString url = QString("../../../../MacOS/webui/index.html#/wiki?wikiCode=%1")
                      .arg(zoru::QueryValue(QString::fromStdString(wiki_code)));
    zoru::AdjustUrl(url);
    ShowWiki2(url.toStdString(), 940, 700, "Wiki中心");
}

void MainWindow::ShowWiki2(std::string url, int width, int height, QString title) {
    // A window the user hid with the hot key stays hidden; otherwise it comes up, out of full screen.
    BringToFront();
    // A help link inside an open wiki window opens another one over it: when that closes, the
    // outer one is the wiki window again, and each is freed when its own run ends.
    const QPointer<BrowserDialog> outer(g_wiki_dlg);
    const QPointer<BrowserDialog> dialog = new BrowserDialog(
        g_main_window, BrowserDialog::kWiki, QString::fromStdString(url), width, height, title);
    g_wiki_dlg = dialog;
    dialog->exec();
    delete dialog.data();
    g_wiki_dlg = outer;
}
