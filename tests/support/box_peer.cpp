// Another program beside the one under test, as the launcher stands beside the player: a window
// of its own and, when asked, the launcher's exit prompt over it (the same message box class, as
// the launcher builds it). Driven line by line on standard input, it answers on standard output:
//   (at start)  -> "window <id>"    its window is on the display
//   "box"       -> "box <id>"       the exit prompt is on the display; later "answered <code>"
//   "activate"  -> "activated"      its window raised and given the keyboard
//   "quit"      ends it.
// The window's place comes as "x,y,width,height" in the first argument.
#include "msgbox.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

void Say(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

// Runs `then` once `window` is drawn on the display.
void WhenExposed(QWidget* window, std::function<void()> then) {
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, then] {
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) return;
        poll->deleteLater();
        then();
    });
    poll->start(20);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList place = argc > 1 ? QString(argv[1]).split(',') : QStringList{};
    QWidget window;
    window.setWindowTitle("box peer");
    if (place.size() == 4)
        window.setGeometry(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt());
    window.show();
    WhenExposed(&window, [&] { Say(QString("window %1").arg(window.winId())); });

    QPointer<MsgBox> box;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "quit") {
                app.quit();
            } else if (line == "activate") {
                window.raise();
                window.activateWindow();
                Say("activated");
            } else if (line == "box" && !box) {
                // The launcher's exit prompt, over its main window.
                box = new MsgBox("您确认退出ZoruplayPC版吗？", &window);
                box->SetCustomButton("取消", "确认退出");
                box->SwapButtonsStyle();
                box->SetCancelDoneCode(2);
                QObject::connect(box, &QDialog::finished, &app, [&](int code) {
                    Say(QString("answered %1").arg(code));
                    box->deleteLater();
                });
                box->show();
                WhenExposed(box, [&] { Say(QString("box %1").arg(box->winId())); });
            }
        }
    });
    return app.exec();
}
