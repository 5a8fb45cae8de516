// The game page host: loads the game page once, tells the launcher that it runs, and passes the
// page's full-screen requests and script results on to the main window.
#include "zoruwidget.h"

#include "ui_zoruwidget.h"

#include <QBoxLayout>
#include <QPalette>
#include <QResizeEvent>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <boost/json.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <string>

#include "config.h"
#include "gameargs.h"
#include "log.h"
#include "mqueue.h"
#include "mywebengineview.h"
#include "text.h"
#include "window_hooks.h"

namespace {

constexpr const char* kGamePage = "../../../../MacOS/webui/gameplay/index.html";

// The page answers exactly "success" when it took the setting.
bool Succeeded(const QVariant& result) {
    return result.toString() == "success";
}

void Toast(const QString& text) {
    const PlayerWindowHooks& windows = GetPlayerWindowHooks();
    if (HasMainWindow() && windows.set_toast_label_style) windows.set_toast_label_style(text, -1);
}

}  // namespace

ZoruWidget::ZoruWidget(QWidget* parent) : QWidget(parent), ui_(new Ui::ZoruWidget) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    view_ = new MyWebEngineView(this);
    view_->page()->setBackgroundColor(QColor(kGameAreaBackground));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(kGameAreaBackground));
    setPalette(dark);
    setAutoFillBackground(true);
    QWebEngineSettings* settings = view_->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);

    // The main window present now is the context: the connection ends with it. The pointer of
    // each call is the one of that moment.
    if (HasMainWindow() && GetPlayerWindowHooks().main_window) {
        if (QWidget* context = GetPlayerWindowHooks().main_window()) {
            connect(view_->page(), &QWebEnginePage::fullScreenRequested, context,
                    [this](QWebEngineFullScreenRequest request) {
                        const PlayerWindowHooks& windows = GetPlayerWindowHooks();
                        if (HasMainWindow() && windows.full_screen_requested)
                            windows.full_screen_requested(view_, request);
                    });
        }
    }

    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight);
    layout->addWidget(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);

    QString url = QString::fromStdString(zoru::GetIniStr("game_url", "", zoru::GetConfigFilePath()));
    if (url.isEmpty()) url = QString(kGamePage) + "#/";
    zoru::AdjustUrl(url);
    view_->Go(QUrl(url, QUrl::TolerantMode));
    view_->show();

    boost::property_tree::ptree message;
    message.put("cmd", "StatusChanged");
    message.put("status", static_cast<int>(zoru::GAME_STATUS_RUNNING));
    zoru::WriteShopMQ(message);
}

ZoruWidget::~ZoruWidget() {
    delete ui_;
}

void ZoruWidget::ChangeGameQualitySetting(int quality, int fps, int video_level, bool /*flag*/) {
    boost::json::value settings = boost::json::object();
    zoru::SetJsonValue(settings, "videoLevel", video_level);
    zoru::SetJsonValue(settings, "fps", fps);
    zoru::SetJsonValue(settings, "videoQuality", quality);
    zoru::SetJsonValue(settings, "stopGame", false);
    const std::string text = boost::json::serialize(settings);
    zoru::Log(zoru::debug, "画质参数：{}", text);
    RunJavaScript(QString("changeGameSetting(%1);").arg(QString::fromStdString(text)),
                  [](const QVariant& result) {
                      Toast(Succeeded(result) ? "分辨率或清晰度已修改" : "分辨率或清晰度修改失败");
                  });
}

void ZoruWidget::SetMouseSensitivity(int value, bool show_toast) {
    const float sensitivity = static_cast<float>(value) / 10.0f;
    zoru::Log(zoru::debug, "鼠标灵敏度：{}", sensitivity);
    const QString number = QString::number(static_cast<double>(sensitivity), 'g', 6);
    RunJavaScript(QString("setMouseSensitivity(%1);").arg(number), [show_toast](const QVariant& result) {
        if (show_toast) Toast(Succeeded(result) ? "鼠标灵敏度设置成功" : "鼠标灵敏度设置失败");
    });
}

void ZoruWidget::RunJavaScript(QString script, const std::function<void(const QVariant&)>& callback) {
    try {
        // The page keeps a callback until the answer comes and calls it when it goes first: an
        // empty one would throw then. The page the view keeps: while the page is in full screen
        // page() would make a new, empty one.
        if (callback)
            view_->web_page()->runJavaScript(script, callback);
        else
            view_->web_page()->runJavaScript(script);
    } catch (const std::exception&) {
        zoru::Log(zoru::error, "runJavaScript异常");
    }
}

void ZoruWidget::resizeEvent(QResizeEvent* event) {
    zoru::Log(zoru::debug, "ZoruWidget::resizeEvent {}x{}", event->size().width(), event->size().height());
    zoru::Log(zoru::debug, "webEngineView {}x{}", view_->width(), view_->height());
}
