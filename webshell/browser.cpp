#include "browser.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <exception>
#include <sstream>

#include "config.h"
#include "excerpt.h"
#include "hooks.h"
#include "log.h"
#include "mywebengineview.h"
#include "text.h"
#include "trust.h"
#include "ui_browser.h"
#include "utf8.h"
#include "webui.h"

std::vector<IBrowser*> Browser::page_list;
std::mutex Browser::mutex_page_list;

using zoru::Utf8;

namespace {

const char* const kNoZoomScript =
    "window.addEventListener('mousewheel', function(event){\n"
    "\t\t\t\t\t\t   if (event.ctrlKey === true || event.metaKey) {\n"
    "\t\t\t\t\t\t\t\tevent.preventDefault();\n"
    "\t\t\t\t\t\t   }\n"
    "\t\t\t\t\t\t   },{ passive: false});";

// Read once, at the first Browser of the process.
const QString& UrlPrefix() {
    static const QString prefix = QString::fromStdString(zoru::GetPrivateIniStr("url_prefix", ""));
    return prefix;
}

struct BrowserConfig {
    QString url;
    int width = 400;
    int height = 300;
    int title_height = 50;
    int window_type = 0;
    bool fixed_size = true;
    QString title;
    unsigned int bk_color = 0x11121A;
    bool can_maximize = true;
    bool zoomable = true;
    std::vector<QRect> title_buttons;
    QString inject_code;
};

template <typename T>
void ReadOptional(const boost::property_tree::ptree& tree, const char* key, T& value) {
    if (auto read = tree.get_optional<T>(key)) value = *read;
}

BrowserConfig ReadConfig(const QString& json) {
    boost::property_tree::ptree tree;
    zoru::ReadJsonTree(Utf8(json), tree);
    BrowserConfig config;
    config.url = QString::fromStdString(tree.get<std::string>("url"));
    ReadOptional(tree, "width", config.width);
    ReadOptional(tree, "height", config.height);
    ReadOptional(tree, "title_height", config.title_height);
    ReadOptional(tree, "window_type", config.window_type);
    ReadOptional(tree, "fixed_size", config.fixed_size);
    ReadOptional(tree, "can_maximize", config.can_maximize);
    ReadOptional(tree, "zoomable", config.zoomable);
    ReadOptional(tree, "bk_color", config.bk_color);
    if (auto title = tree.get_optional<std::string>("title")) config.title = QString::fromStdString(*title);
    if (auto code = tree.get_optional<std::string>("inject_code"))
        config.inject_code = QString::fromStdString(*code);
    if (auto buttons = tree.get_child_optional("title_buttons")) {
        for (const auto& [name, button] : *buttons) {
            config.title_buttons.emplace_back(button.get<int>("x"), button.get<int>("y"),
                                              button.get<int>("width"), button.get<int>("height"));
        }
    }
    return config;
}

}  // namespace

// ---- Browser

void ClosesOnPageRequest(QWidget* window, MyWebEnginePage* page) {
    const auto close = [window] {
        zoru::LogFromPage(zoru::debug, "页面请求关闭窗口");
        window->close();
    };
    // After the page's handlers have returned; a window already closed is not closed again.
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, window, close, Qt::QueuedConnection);
    QObject::connect(page, &MyWebEnginePage::CloseAsked, window, [window, close] {
        if (window->isVisible()) close();
    }, Qt::QueuedConnection);
    page->AskClosesFromPage();
}

QString Browser::ConfigError(const QString& json) {
    try {
        ReadConfig(json);
        return {};
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

Browser::Browser(QWidget* parent, const QString& json) : QDialog(parent), ui_(new Ui::Browser) {
    ui_->setupUi(this);
    zoru::Log(zoru::debug, "Browser()");
    zoru::Log(zoru::trace, zoru::LogExcerpt(json));
    const QString& prefix = UrlPrefix();

    BrowserConfig config;
    try {
        config = ReadConfig(json);
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "Browser: {}", zoru::LogExcerpt(e.what()));
        QMessageBox::critical(parent, "错误", QString::fromUtf8(e.what()), QMessageBox::Ok);
        return;
    }
    width_ = config.width;
    height_ = config.height;
    title_height_ = config.title_height;
    window_type_ = config.window_type;
    fixed_size_ = config.fixed_size;
    can_maximize_ = config.can_maximize;
    title_buttons_ = config.title_buttons;

    setWindowTitle(config.title);
    auto* layout = new QVBoxLayout;
    view_ = new MyWebEngineView(this);
    view_->page()->setBackgroundColor(QColor(QRgb(config.bk_color)));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowIcon(QGuiApplication::windowIcon());
    QPalette palette = this->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(0x1C2032));
    setPalette(palette);
    setAutoFillBackground(true);
    view_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    view_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    connect(view_->page(), &QWebEnginePage::fullScreenRequested, this, &Browser::fullScreenRequested);
    ClosesOnPageRequest(this, view_->web_page());
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(view_);
    setLayout(layout);

    resize(width_, height_);
    if (fixed_size_) setFixedSize(width_, height_);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);

    if (!config.inject_code.isEmpty()) {
        QWebEngineScript script;
        script.setName("inject_code");
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(config.inject_code);
        view_->page()->scripts().insert(script);
    }

    // A stopped load (a new address replacing it) is no failure, so the loading state is used.
    const bool zoomable = config.zoomable;
    connect(view_->page(), &QWebEnginePage::loadingChanged, this,
            [this, zoomable](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                    OnLoadFinished(true, zoomable);
                else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                    OnLoadFinished(false, zoomable);
            });

    QString url = config.url;
    if (!prefix.isEmpty() && !url.startsWith("http") && url.contains('#')) {
        const QString rewritten = prefix + url.mid(url.indexOf('#'));
        zoru::Log(zoru::debug, "重写url：{} to {}", zoru::LogExcerpt(url), zoru::LogExcerpt(rewritten));
        url = rewritten;
    }
    zoru::Log(zoru::trace, "Browser: 开始加载{}", zoru::LogExcerpt(url));
    view_->Go(QUrl(zoru::AdjustUrlCopy(url)));

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableGeometry().size();
        move(std::max(0, (available.width() - width()) / 2),
             std::max(0, (available.height() - height()) / 2));
    }
    AddPage(this);
}

Browser::~Browser() {
    if (view_) {
        disconnect(view_->web_page(), nullptr, this, nullptr);
        disconnect(view_, nullptr, this, nullptr);
    }
    delete ui_;
    zoru::Log(zoru::debug, "~Browser()");
    RemovePage(this);
    title_buttons_.clear();
    delete full_screen_window_;  // gives the page back first
    full_screen_window_ = nullptr;
}

void Browser::OnLoadFinished(bool ok, bool zoomable) {
    if (ok) {
        error_page_loading_ = false;
        zoru::LogFromPage(zoru::debug, "页面加载完成");  // a page may load itself again and again
        if (!zoomable) view_->web_page()->runJavaScript(kNoZoomScript);
        return;
    }
    zoru::LogFromPage(zoru::error, "页面加载失败");
    // One error page per failed load: when the error page itself fails, stay where we are.
    if (error_page_loading_) {
        error_page_loading_ = false;
        return;
    }
    error_page_loading_ = true;
    view_->Go(WebUiFile("index.html#/error"));
}

void Browser::SetUrl(const QString& url) {
    if (!view_) return;
    view_->web_page()->triggerAction(QWebEnginePage::Stop);
    view_->Go(QUrl(zoru::AdjustUrlCopy(url)));
}

void Browser::RunJavaScript(const QString& js) {
    QMetaObject::invokeMethod(
        this,
        [this, js] {
            if (view_) view_->web_page()->runJavaScript(js);
        },
        Qt::QueuedConnection);
}

void Browser::paintEvent(QPaintEvent*) {
    if (window_type_ == 6) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
}

void Browser::resizeEvent(QResizeEvent*) {}

void Browser::closeEvent(QCloseEvent* event) {
    hide();
    emit CloseSignal();
    event->accept();
}

void Browser::fullScreenRequested(QWebEngineFullScreenRequest request) {
    FullScreenWindow::Answer(request, view_, full_screen_window_);
}

void Browser::AddPage(IBrowser* page) {
    std::lock_guard<std::mutex> lock(mutex_page_list);
    page_list.push_back(page);
    if (GetWebShellHooks().main_page_shadow && page_list.size() == 2)
        page_list.front()->RunJavaScript("showShadow()");
}

void Browser::RemovePage(IBrowser* page) {
    std::lock_guard<std::mutex> lock(mutex_page_list);
    const auto found = std::find(page_list.begin(), page_list.end(), page);
    if (found == page_list.end()) return;
    page_list.erase(found);
    if (GetWebShellHooks().main_page_shadow && page_list.size() == 1)
        page_list.front()->RunJavaScript("hideShadow()");
}

void Browser::BroadcastEvent(const QString& event, const QString& data, bool raw) {
    bool is_json = true;
    const QString argument = raw ? webshell::JsValue(data, &is_json) : webshell::JsString(data);
    // Pages' calls broadcast: their lines share the pages' budget.
    if (!is_json)
        zoru::LogFromPage(zoru::warning, "广播数据不是JSON，按文本发送：{}", zoru::LogExcerpt(event));
    const QString script = QString("eventCallBack(%1, %2)").arg(webshell::JsString(event), argument);
    std::lock_guard<std::mutex> lock(mutex_page_list);
    try {
        zoru::LogFromPage(zoru::trace, "广播：{}个页面，{}", page_list.size(), zoru::LogExcerpt(script));
        for (IBrowser* page : page_list) page->RunJavaScript(script);
        zoru::LogFromPage(zoru::debug, "广播{}完成", zoru::LogExcerpt(event));
    } catch (...) {
        zoru::Log(zoru::error, "广播异常");
    }
}

// ---- FullScreenWindow

void FullScreenWindow::Answer(QWebEngineFullScreenRequest& request, QWebEngineView* view,
                              FullScreenWindow*& window) {
    // A second request to enter stays unanswered; it is checked first, since while in full screen
    // the old view holds no page of its own. Leaving is always allowed.
    if (request.toggleOn() && window) return;
    if (request.toggleOn() && !webshell::TrustsRequest(view->page()->url(), request.origin())) {
        zoru::LogFromPage(zoru::warning, "拒绝全屏：{}", zoru::LogExcerpt(view->page()->url().toString()));
        request.reject();
        return;
    }
    if (request.toggleOn()) {
        request.accept();
        window = new FullScreenWindow(view);
        window->showFullScreen();
        window->activateWindow();
    } else {
        if (!window) return;
        request.accept();
        delete window;
        window = nullptr;
    }
}

FullScreenWindow::FullScreenWindow(QWebEngineView* old_view, QWidget* parent)
    : QWidget(parent),
      full_screen_view_(new QWebEngineView(this)),
      old_view_(old_view),
      old_geometry_(old_view->window()->geometry()) {
    zoru::Log(zoru::debug, "FullScreenWindow()");
    // Over a modal window (a dialog in its modal loop) this must be one of that window's own
    // windows, or modality keeps every key and click from it.
    QWidget* top = old_view_->window();
    if (top->isModal() && !parent) setParent(top);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::CustomizeWindowHint |
                   Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    auto* exit_action = new QAction(this);
    exit_action->setShortcut(Qt::Key_Escape);
    connect(exit_action, &QAction::triggered,
            [this] { full_screen_view_->triggerPageAction(QWebEnginePage::ExitFullScreen); });
    addAction(exit_action);
    full_screen_view_->setPage(old_view_->page());
    // The whole screen the window is on: no window manager sizes a window it bypasses.
    const QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->geometry() : old_geometry_);
    // The page's own window stays where it is, under this one: shown again later it would be
    // mapped anew, over the window the user switched to meanwhile, and take its keyboard. Only its
    // view goes while the page is here; shown again, it tells the page that it left full screen.
    old_view_->hide();
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &FullScreenWindow::OnFocusWindowChanged);
}

void FullScreenWindow::OnFocusWindowChanged(QWindow* focus) {
    const QWindow* own = windowHandle();
    if (!own || !isVisible()) return;
    if (focus == own) {
        had_focus_ = true;
        return;
    }
    if (!had_focus_ || lost_focus_) return;
    // The page's short-lived pop-ups (a list, a menu) and windows of its own keep it.
    if (QApplication::activePopupWidget()) return;
    for (const QWindow* up = focus; up; up = up->transientParent())
        if (up == own || up->type() == Qt::Popup || up->type() == Qt::ToolTip) return;
    zoru::Log(zoru::debug, "全屏窗口失去焦点，退出全屏");
    lost_focus_ = true;
    Leave();
}

void FullScreenWindow::Leave() {
    hide();
    full_screen_view_->triggerPageAction(QWebEnginePage::ExitFullScreen);
}

bool FullScreenWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && isVisible() &&
        static_cast<QWidget*>(watched)->window() == this && !isActiveWindow())
        activateWindow();
    // Shown, or raised again by the program (a queue command bringing its window to the front).
    const bool comes_up = event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange;
    if (comes_up && watched != this && watched->isWidgetType() && isVisible()) {
        const auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        // Any window of the program would open under this one, which bypasses the window manager:
        // only its own windows and the short-lived pop-ups (menus, lists, tips) keep it. Notices
        // (tool windows: toasts, the frame-rate badge) take no input, so they keep it too and are
        // put above it instead of ending the user's full screen.
        bool own = false;
        for (const QWidget* up = widget->parentWidget(); up && !own; up = up->parentWidget())
            own = up == this;
        if (widget->isWindow() && type == Qt::Tool && !own && !widget->isModal()) {
            if (event->type() == QEvent::ZOrderChange) return QWidget::eventFilter(watched, event);
            QPointer<QWidget> notice = const_cast<QWidget*>(widget);
            QTimer::singleShot(0, this, [notice] {
                if (notice && notice->isVisible()) notice->raise();
            });
            return QWidget::eventFilter(watched, event);
        }
        const bool passing = type == Qt::Popup || type == Qt::ToolTip || own;
        if (widget->isWindow() && !passing && widget->isVisible()) {
            zoru::Log(zoru::debug, "弹窗出现，退出全屏");
            came_up_ = const_cast<QWidget*>(widget);
            Leave();
        }
    }
    return QWidget::eventFilter(watched, event);
}

FullScreenWindow::~FullScreenWindow() {
    zoru::Log(zoru::debug, "~FullScreenWindow()");
    qApp->removeEventFilter(this);
    emit Closing();
    old_view_->setPage(full_screen_view_->page());
    old_view_->show();
    // The page's window was never hidden nor moved (see the constructor): it keeps its place, its
    // size and whatever the user did with it meanwhile (the hot key hides it, a state change).
    QWidget* top = old_view_->window();
    if (came_up_ && came_up_->isVisible() && came_up_ != top) {
        came_up_->raise();
        came_up_->activateWindow();
    } else if (!lost_focus_ && had_focus_) {
        // Left with Escape or by the page: the keyboard goes back to the page's window.
        top->activateWindow();
    }
}

void FullScreenWindow::resizeEvent(QResizeEvent* event) {
    full_screen_view_->setGeometry(0, 0, width(), height());
    QWidget::resizeEvent(event);
}
