// The queue requests when the service fails: a reply that does not come or cannot be read is
// retried a few times with a growing pause, the queue page keeps its last position and says that
// the connection is being retried, and when the service stays away the session ends with one box.
#include "mainwindow.h"

#include <QTimer>

#include <algorithm>

#include "download.h"
#include "excerpt.h"
#include "log.h"
#include "msgbox.h"
#include "service.h"
#include "stats.h"
#include "ui_mainwindow.h"

int MainWindow::queue_retry_ms = 1000;
int MainWindow::account_request_s = 5;
int MainWindow::queue_request_s = 30;

namespace {

// The first try and three more.
constexpr int kQueueAttempts = 4;
const char* const kRetrying = "（网络异常，正在重试…）";
const char* const kNetworkError = "网络错误！390000。";

}  // namespace

bool MainWindow::GameEntered() const {
    return queue_stage == QueueStage::Loading;
}

bool MainWindow::QueuePassed() const {
    return queue_stage == QueueStage::Passed;
}

bool MainWindow::RetryQueueRequest(int32_t& failures, const char* what, const std::string& detail,
                                   std::function<void()> again) {
    ++failures;
    zoru::Log(zoru::error, "{}失败（连续第{}次）：{}", what, failures, zoru::LogExcerpt(detail, 256));
    if (failures >= kQueueAttempts) return false;
    if (again) QTimer::singleShot(queue_retry_ms << (failures - 1), this, std::move(again));
    return true;
}

// One box whatever fails next: the stage ends first, so later replies are dropped and no timer
// (the polls, the loading time-out) opens a second box over it.
void MainWindow::QueueConnectionLost(const char* queue, const std::string& detail) {
    SetQueueStage(QueueStage::Ended);
    if (account_poll_timer) account_poll_timer->stop();
    queue_status_timer.stop();
    if (loading_timer) loading_timer->stop();
    zoru::Log(zoru::error, "{}：服务器无应答，结束会话", queue);
    if (stats) stats->StatError("", "", "390000", "网络错误", std::string(kNetworkError) + detail, false);
    MsgBox box(kNetworkError, this);
    box.SetCustomButton("确定", "");
    box.exec();
    RequestQuit(false, false);
}

void MainWindow::AccountQueueUnanswered(const std::string& detail) {
    const bool polling = account_poll_timer && account_poll_timer->isActive();
    std::function<void()> again;
    // While the queue page polls, the next poll is the retry.
    if (!polling) again = [this] { RequestAccountQueue(false, 2); };
    if (!RetryQueueRequest(account_failures, "账号排队", detail, std::move(again))) {
        OnAccountQueueFailed(detail);
        return;
    }
    ShowQueueRetrying();
}

void MainWindow::InstanceUnanswered(const std::string& detail) {
    auto again = [this] {
        if (queue_stage == QueueStage::Instance) RequestQueue();
    };
    if (!RetryQueueRequest(instance_failures, "实例排队", detail, again)) {
        QueueConnectionLost("实例排队", detail);
        return;
    }
    ShowQueueRetrying();
}

void MainWindow::StatusUnanswered(const std::string& detail) {
    if (!RetryQueueRequest(status_failures, "查询排队状态", detail, {})) {
        QueueConnectionLost("实例排队", detail);
        return;
    }
    if (status_failures == 3) zoru::Log(zoru::warning, "警告！连续3次查询排队状态失败。");
    ShowServerQueueRetrying();
    // The poll itself is the retry; it slows down while the service fails.
    queue_status_timer.start(status_poll_ms << std::min(status_failures, 2));
}

// A request still unanswered when its first attempt's time limit has passed is being retried by the
// HTTP library: the page says so then, not only once every attempt has failed.
void MainWindow::WatchQueueRequest(DownloadRequest& request) {
    auto* watch = new QTimer(this);
    watch->setSingleShot(true);
    const QueueStage stage = queue_stage;
    connect(watch, &QTimer::timeout, this, [this, watch, stage] {
        watch->deleteLater();
        if (queue_stage == stage && !QueueQuitting()) ShowQueueRetrying();
    });
    watch->start(request.timeout * 1000);
    const QPointer<QTimer> done_with(watch);
    auto answered = [done_with](std::function<void(std::string)> handle) {
        return [done_with, handle = std::move(handle)](std::string text) {
            if (done_with) done_with->deleteLater();
            if (handle) handle(std::move(text));
        };
    };
    request.on_success = answered(std::move(request.on_success));
    request.on_failure = answered(std::move(request.on_failure));
}

// The word goes where the user looks at this stage: the queue line of the queue page, or the
// loading line while the loading page still shows.
void MainWindow::ShowQueueRetrying() {
    if (queue_stage == QueueStage::Server) {
        ShowServerQueueRetrying();
        return;
    }
    if (ui->stackedWidget->currentWidget() != ui->page_queue) {
        ui->label_loading->setText(kRetrying);
        ui->label_loading->show();
        return;
    }
    if (queue_stage == QueueStage::Account) {
        const QString text = ui->radioButton_account_queue->text();
        if (!text.endsWith(kRetrying)) ui->radioButton_account_queue->setText(text + kRetrying);
        return;
    }
    // The instance request after an account wait: it is the server queue's way in.
    ui->stackedWidget_server->show();
    ui->stackedWidget_server->setCurrentIndex(0);
    ShowServerQueueRetrying();
}

// Every line the word may be on: the stage can be left without a readable reply (the launcher's
// "queue_success" while a request is held), and the word belongs to the stage that showed it.
void MainWindow::ClearQueueRetrying() {
    const QString word = QString::fromUtf8(kRetrying);
    if (const QString text = ui->radioButton_account_queue->text(); text.endsWith(word))
        ui->radioButton_account_queue->setText(text.chopped(word.size()));
    if (const QString text = ui->label_server_queue->text(); text.endsWith(word))
        ui->label_server_queue->setText(text.chopped(word.size()));
    if (ui->label_loading->text().isEmpty()) return;
    ui->label_loading->clear();
    ui->label_loading->hide();
}

void MainWindow::SetQueueStage(QueueStage stage) {
    if (stage == queue_stage) return;
    queue_stage = stage;
    ClearQueueRetrying();
}

void MainWindow::ShowServerQueueRetrying() {
    if (last_server_position >= 0) {
        SetServerQueueWaitNum(last_server_position);
        ui->label_server_queue->setText(ui->label_server_queue->text() + kRetrying);
    } else {
        ui->label_server_queue->setText(QString("服务器排队：%1").arg(kRetrying));
    }
}
