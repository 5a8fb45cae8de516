// The single-game edition's buy button: shown over a cube-platform game that the signed-in user
// has not bought; a click leads through binding the platform account and then buying the game.
#include "mainwindow.h"

#include "log.h"
#include "msgbox.h"
#include "service.h"
#include "toolparam.h"
#include "ui_mainwindow.h"
#include "userdata.h"

#include <QMetaObject>
#include <QPushButton>

// Showing the button and acting on a click are decided separately: the checks here control
// visibility, while the click handler asks the service afresh which platform the game is on and
// whether its account is bound. An empty optional from either query means no answer and ends that
// path.
void MainWindow::ShowBuyIfSatisfy() {
    if (zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME || !g_service || !g_service->IsFangkuaiGame()) return;
    if (zoru::GetUid() == "0") return;
    const std::optional<bool> bought = g_service->IsFangkuaiBought();
    // An unknown answer is treated like a bought game: the button keeps its current visibility, as
    // nothing here hides it.
    if (!bought || *bought) return;
    // Runs at once on the window's own thread and is queued to it from another, so widgets are
    // touched only there.
    QMetaObject::invokeMethod(this, [this] { ui->pushButton_buy->setVisible(true); }, Qt::AutoConnection);
}

void MainWindow::HideBuyButton() {
    QMetaObject::invokeMethod(this, [this] { ui->pushButton_buy->setVisible(false); }, Qt::AutoConnection);
}

void MainWindow::on_pushButton_buy_clicked() {
    zoru::Log(zoru::debug, "点击购买图标");
    if (zoru::GetUid() == "0") {
        zoru::Log(zoru::debug, "请重启游戏，登录后再购买。");
        MsgBox box("请重启游戏，登录后再购买。", g_main_window);
        box.SetCustomButton("好的", "");
        box.exec();
        return;
    }
    if (!g_service) return;
    GamePlatform platform;
    std::optional<bool> bound;
    if (g_service->IsFangkuaiGame()) {
        platform = GamePlatform_Cube;
        bound = g_service->IsFangkuaiBinded();
    } else if (g_service->IsSteamGame()) {
        platform = GamePlatform_Steam;
        bound = g_service->IsSteamBinded();
    } else {
        return;
    }
    if (!bound) {
        zoru::Log(zoru::error, "查询绑定状态失败");
        return;
    }
    if (*bound) {
        zoru::Log(zoru::debug, "已绑定跳转购买");
        g_service->BuyGame(g_main_window, platform, {});
        return;
    }
    zoru::Log(zoru::debug, "未绑定跳转绑定");
    // The platform is captured by value, so the callback needs none of this handler's locals, and
    // the service is tested again when it runs.
    g_service->BindPlatform(g_main_window, platform, [platform] {
        zoru::Log(zoru::debug, "已绑定跳转购买");
        if (g_service) g_service->BuyGame(g_main_window, platform, {});
    });
}
