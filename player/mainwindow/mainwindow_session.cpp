// The session starts when the main window is first shown: the message-queue reader, the queue
// page (name, icon, background, membership entries), the splash picture, the play-time counters
// and "PlayerStarted" to the daemon and the launcher; the game page host and its badge follow once
// the queue page is on screen. Later shows of the window change nothing here.
#include "mainwindow.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <memory>

#include "datafile.h"
#include "download.h"
#include "log.h"
#include "mqueue.h"
#include "mqueue_reader.h"
#include "msgbox.h"
#include "report.h"
#include "session.h"
#include "startinfothread.h"
#include "stats.h"
#include "toolparam.h"
#include "ui_mainwindow.h"

// Once per process: a second window would not start a second session.
bool g_first_shown = false;

namespace {

bool IsEdition(int type) {
    return zoru::GetAppType() == type;
}

}  // namespace

QPixmap MainWindow::QueueBackground() {
    QPixmap picture;
    const std::string named = zoru::RecordText(g_game_arguments.queue_bg);
    const bool standard = IsEdition(zoru::APP_TYPE_STANDARD) || IsEdition(zoru::APP_TYPE_DEFAULT);
    if (!standard && !StartInfoThread::queue_bg.empty()) {
        picture.loadFromData(reinterpret_cast<const uchar*>(StartInfoThread::queue_bg.data()),
                             static_cast<uint>(StartInfoThread::queue_bg.size()));
    } else if (!named.empty()) {
        picture = DataFolderPicture(named);
    }
    return picture;
}

void SetQueueGameIcon(const std::string& bytes) {
    if (!g_main_window) return;
    QPixmap picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    // A picture without width or height has no shape to keep; the label keeps what it shows.
    if (picture.width() <= 0 || picture.height() <= 0) {
        zoru::Log(zoru::error, "排队游戏图标无法解码，{}字节", bytes.size());
        return;
    }
    QLabel* label = g_main_window->ui->label_game_icon;
    label->setScaledContents(true);
    const double ratio = static_cast<double>(picture.width()) / picture.height();
    label->resize(126, static_cast<int>(120.0 / ratio + 6));
    label->setPixmap(picture.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void MainWindow::showEvent(QShowEvent*) {
    if (g_first_shown) return;
    zoru::Log(zoru::debug, "显示主窗口");
    g_first_shown = true;

    if (platform == 0) {
        // The game page host comes once the queue page is on screen (mainwindow_gamepage.cpp).
        game_page_waits = kWaitPaint;
        early_stats = std::make_unique<Nubilo>();
        stats = early_stats.get();
        QTimer::singleShot(game_page_latest_ms, this, &MainWindow::MakeGamePage);
    }

    mq_thread = std::make_unique<zoru::MessageQueueReader>(
        zoru::PlayerReaderOptions(), this,
        [this](const zoru::QueueMessage& message) { OnQueueMessage(message); });
    if (!mq_thread->Start()) {
        // Without its queue the launcher cannot reach this window; the user is told, once it shows.
        QTimer::singleShot(0, this, [this] {
            MsgBox box("消息队列创建失败，启动器将无法控制游戏窗口。请退出后重新启动游戏。", this);
            box.SetCustomButton("好的", "");
            box.exec();
        });
    }
    connect(minor, SIGNAL(signal()), this, SLOT(slot_minor()));
    connect(toolmenu, SIGNAL(signal(ToolMenuSignalType,bool)), this, SLOT(slot_toolmenu(ToolMenuSignalType,bool)));

    emit signal_resized(ui->stackedWidget->geometry());
    if (default_key_widget) {
        const QRect frame = frameGeometry();
        default_key_widget->setGeometry(frame.right() + 1, frame.top(), 250, frame.height());
    }
    queue_background = QueueBackground();
    DownloadQueueGameIcon();
    InitGlobalQueueUi();
    RequestAccountQueue(false, 2);
    AsyncGetGameTips();
    installEventFilter(this);
    InitLoadingTimeOut();
    StartLoading();
    ToastLabelInit();
    QueryDefaultKeyScriptInfo();
    LoadSplashScreen();
    InitGameRemainingTime();

    boost::property_tree::ptree started;
    started.put("cmd", "PlayerStarted");
    zoru::WriteDaemonMQ(started);
    if (!IsEdition(zoru::APP_TYPE_SINGLE_GAME)) zoru::WriteShopMQ(started);
}

void MainWindow::OnQueueMessage(const zoru::QueueMessage& message) {
    zoru::Log(zoru::debug, "GameMQ<= {}", message.text);
    if (!message.is_json) {
        zoru::Log(zoru::error, "OnMessageQueue: 不是JSON，已跳过");
        return;
    }
    try {
        OnMessageQueue(message.json.get<std::string>("cmd"), message.json);
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "OnMessageQueue: {}", std::string(e.what()));
    }
}

void MainWindow::DownloadQueueGameIcon() {
    if (!StartInfoThread::queue_game_icon.empty()) {
        SetQueueGameIcon(StartInfoThread::queue_game_icon);
        return;
    }
    const std::string url = zoru::RecordText(g_game_arguments.game_pic_url);
    if (url.empty() || url == "null") return;
    zoru::Log(zoru::debug, "下载排队游戏图标");
    DownloadRequest request;
    request.url = url;
    request.timeout = 30;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    // A reply that comes after the window has gone finds nothing to show.
    request.on_success = [window = QPointer<MainWindow>(this)](std::string body) {
        if (!window) return;
        SetQueueGameIcon(body);
        zoru::Log(zoru::debug, "加载排队游戏图标成功");
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "下载排队游戏图标失败，{}", error); };
    HoldGamePageFor(request, kWaitIcon);
    DL_Request(std::move(request));
}

void MainWindow::InitGlobalQueueUi() {
    ui->stackedWidget_account->hide();
    ui->radioButton_user_account->hide();
    ui->label_account_tip->hide();
    ui->pushButton_vip_wiki->setParent(ui->groupBox_subscribe_vip);
    ui->pushButton_vip_wiki->move(344, 42);
    ui->label_game_name->setText(SessionGameName());
    ui->pushButton_subscribe_vip->hide();
    ui->stackedWidget_server->hide();
    ui->groupBox_game_online->hide();
    if (g_game_arguments.is_member) {
        ui->pushButton_subscribe_vip->hide();
        ui->stackedWidget_receive_vip->hide();
    } else {
        GetVipSwitchStatusFromServer();
        if (g_game_arguments.trial_vip_received != 0) {
            ui->pushButton_trial_vip->hide();
            ui->stackedWidget_receive_vip->setCurrentIndex(1);
        } else {
            ui->pushButton_trial_vip->show();
            ui->stackedWidget_receive_vip->setCurrentIndex(0);
            DL_Stat({{"eventtype", "game_11"},
                     {"rese8", "展示订购会员入口（排队）"},
                     {"pageName", "云游戏运行页面"},
                     {"gameId", std::to_string(g_game_arguments.game_id)},
                     {"rese1", zoru::RecordText(g_game_arguments.session_id)},
                     {"rese2", "1"},
                     {"rese4", "试用会员"}},
                    false);
        }
    }
    ui->groupBox_loading->lower();
    if (IsEdition(zoru::APP_TYPE_SINGLE_GAME)) ui->pushButton_queuing_minimode->hide();
}
