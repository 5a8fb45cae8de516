// The pop-up page window: the title bar painted per window type, the first-URL mode, the
// "url_prefix" rewrite, the overlay switch, centring and closing; and its view, which hands every
// new window a page opens to the system browser.
#include "h5widget.h"

#include "ui_h5widget.h"

#include "browser.h"
#include "child_process.h"
#include "config.h"
#include "excerpt.h"
#include "hooks.h"
#include "log.h"
#include "myh5channel.h"
#include "mywebengineview.h"
#include "page_openings.h"
#include "trust.h"
#include "utf8.h"
#include "window_hooks.h"
#include "window_system.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineSettings>

#include <algorithm>
#include <memory>

using zoru::Utf8;

namespace {

constexpr char kWikiCode[] = "sz-20200512";

// The prefix is read once per process: a changed key takes effect after a restart.
const QString& UrlPrefix() {
    static const QString prefix = QString::fromStdString(zoru::GetPrivateIniStr("url_prefix", ""));
    return prefix;
}

const QPixmap& TitleImage() {
    static const QPixmap image(":/settingspng/settingspng/suggestion_title.png");
    return image;
}

const QPixmap& LoginTitleImage() {
    static const QPixmap image(":/settingspng/settingspng/logintitlefont.png");
    return image;
}

const QFont& TitleFont() {
    static const QFont font = [] {
        QFont f("Microsoft YaHei", 9);
        f.setWeight(QFont::Bold);
        f.setPixelSize(16);
        return f;
    }();
    return font;
}

bool Untitled(int type) {
    return type == 2 || type == 8;
}

}  // namespace

// ---- H5WebEngineView

H5WebEngineView::H5WebEngineView(QWidget* parent) : QWebEngineView(parent) {
    // The process's profile, so the passport session is the other pages' and our page policy holds.
    page_ = new MyWebEnginePage(GetWebProfile(), this);
    setPage(page_);
}

H5WebEngineView::~H5WebEngineView() {
    // The page may outlive this body for a moment (it is a child).
    page_->SetBridge(nullptr);
}

void H5WebEngineView::SetBridge(QWebChannel* channel) {
    page_->SetBridge(channel);
}

void H5WebEngineView::Go(const QUrl& url) {
    page_->Go(url);
}

QWebEngineView* H5WebEngineView::createWindow(QWebEnginePage::WebWindowType) {
    // Each new window is a hand-off to the browser: a page's window.open in a loop is refused
    // past the page's bound (the page's call gets no window).
    if (!webshell::ClaimOpening(this, webshell::Opening::HandOff, "window.open")) return nullptr;
    auto* view = new QWebEngineView(this);
    // A new window's page must be of its opener's profile.
    view->setPage(new QWebEnginePage(GetWebProfile(), view));
    auto handled = std::make_shared<bool>(false);
    connect(view, &QWebEngineView::urlChanged, this, [view, handled](const QUrl& url) {
        if (*handled) return;
        *handled = true;
        view->close();
        view->deleteLater();
        // The callback never loads and is no address to open: the interceptor has told the pages.
        if (MyInterceptor::IsCallback(url)) return;
        zoru::LogFromPage(zoru::debug, "打开链接：{}", zoru::LogExcerpt(url.toString()));
        if (webshell::IsWebUrl(url))
            zoru::OpenWebAddress(url);
        else
            zoru::LogFromPage(zoru::warning, "拒绝打开非网页链接：{}", zoru::LogExcerpt(url.toString()));
    });
    return view;
}

// ---- H5Widget

H5Widget::H5Widget(QString title, QString url, int, QWidget* parent, QString first_url)
    : QWidget(parent), ui_(new Ui::H5Widget) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(title);
    setAttribute(Qt::WA_ShowModal);

    view_ = new H5WebEngineView(this);
    view_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    view_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);

    auto* channel = new QWebChannel(this);
    channel->registerObject("mychannel", new MyH5Channel(this, view_));
    view_->SetBridge(channel);
    view_->page()->setBackgroundColor(QColor(0x11121A));
    view_->setContextMenuPolicy(Qt::NoContextMenu);

    auto* layout = new QHBoxLayout;
    layout->addWidget(view_);
    layout->setContentsMargins(1, title_height_, 1, 1);
    setLayout(layout);

    QPalette palette = this->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(0x1C2032));
    setPalette(palette);
    setAutoFillBackground(true);

    ui_->toolButton__close->move(14, 19);

    if (!first_url.isEmpty()) {
        connect(view_, &QWebEngineView::loadFinished, this, [this, url](bool) { OnFirstLoadFinished(url); });
        SetUrl(first_url);
    } else {
        SetUrl(url);
    }
    view_->show();
    InitWikiButton();
    ClosesOnPageRequest(this, view_->web_page());
}

H5Widget::~H5Widget() {
    // No handler of this window may run while it goes.
    disconnect(view_->page(), nullptr, this, nullptr);
    disconnect(view_, nullptr, this, nullptr);
    delete ui_;
}

void H5Widget::OnFirstLoadFinished(const QString& url) {
    // A failed load counts as a finished one.
    if (switched_) {
        widgets::ShowActive(this);
        return;
    }
    switched_ = true;
    SetUrl(url);
}

QString H5Widget::RewriteUrl(const QString& url, const QString& prefix) {
    const qsizetype hash = url.indexOf('#');
    if (prefix.isEmpty() || url.startsWith("http") || hash < 0) return url;
    return prefix + url.mid(hash);
}

// Addresses are adjusted here only: a second pass would put the data folder in front of a
// data-folder web UI address again.
void H5Widget::SetUrl(const QString& url) {
    QString target = RewriteUrl(url, UrlPrefix());
    if (target != url) zoru::LogFromPage(zoru::debug, "重写url：{}", zoru::LogExcerpt(target));
    zoru::AdjustUrl(target);
    view_->Go(QUrl(target));
}

void H5Widget::SetTitleContent(QString title_content) {
    title_content_ = title_content;
    update();
}

void H5Widget::SetWidgetType(int type) {
    widget_type_ = type;
    InitWikiButton();
    if (type == 0) title_content_.clear();
    if (Untitled(type)) layout()->setContentsMargins(1, 1, 1, 1);
    update();
}

void H5Widget::InitWikiButton() {
    ui_->wiki_button->hide();
    ui_->wiki_button->move(-1, -1);
    if (widget_type_ != 0) return;
    ui_->wiki_button->show();
    ui_->wiki_button->move(220, 18);
    connect(ui_->wiki_button, &QToolButton::clicked, this, &H5Widget::OnWikiClicked, Qt::UniqueConnection);
}

void H5Widget::OnWikiClicked() {
    const PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    if (!HasMainWindow() || !hooks.show_wiki) {
        zoru::Log(zoru::warning, "没有主窗口，不能打开Wiki");
        return;
    }
    hooks.show_wiki(kWikiCode);
}

bool H5Widget::HasTitle() const {
    return !Untitled(widget_type_);
}

void H5Widget::paintEvent(QPaintEvent*) {
    if (transparent_ || Untitled(widget_type_)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, title_height_);
    gradient.setColorAt(0, QColor(0x353A54));
    gradient.setColorAt(1, QColor(0x373D58));
    painter.fillRect(QRect(QPoint(1, 1), QPoint(width() - 2, title_height_ - 1)), gradient);
    painter.drawPixmap(QRect(1, 1, 79, 53), TitleImage());
    if (widget_type_ == 0) painter.drawPixmap(QRect(28, 15, 199, 20), LoginTitleImage());
    if (!title_content_.isEmpty()) {
        painter.setFont(TitleFont());
        painter.setPen(QColor(0xD4D5D9));
        painter.drawText(QRect(QPoint(1, 1), QPoint(width() - 2, title_height_)), Qt::AlignCenter,
                         title_content_);
    }
}

QPoint H5Widget::CenteredPosition(const QSize& available, const QSize& window) {
    return QPoint(std::max(0, (available.width() - window.width()) / 2),
                  std::max(0, (available.height() - window.height()) / 2));
}

void H5Widget::MoveToScreenCenter() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    move(CenteredPosition(screen->availableGeometry().size(), size()));
}

void H5Widget::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void H5Widget::showEvent(QShowEvent* event) {
    // The overlay keeps the place TransparentWindow gave it.
    if (!transparent_) MoveToScreenCenter();
    QWidget::showEvent(event);
}

void H5Widget::resizeEvent(QResizeEvent* event) {
    ui_->toolButton__close->move(14, 19);
    QWidget::resizeEvent(event);
}

void H5Widget::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing again before the deletion runs says nothing twice.
    if (closed_) return;
    closed_ = true;
    hide();
    emit CloseSignal();
    deleteLater();
}

void H5Widget::on_toolButton__close_clicked() {
    close();
}

void H5Widget::TransparentWindow() {
    zoru::LogFromPage(zoru::info, "TransparentWindow");
    const bool was_visible = isVisible();
    const bool was_window = isWindow();
    // Where the window is on the screen, or where showing it would have centred it.
    if (was_window && !was_visible) MoveToScreenCenter();
    const QPoint on_screen = pos();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // Changing the flags hides the window and makes it a child of its parent, whose coordinates
    // its position then counts in; the overlay stays where the window was.
    setWindowFlags(Qt::FramelessWindowHint);
    if (was_window && parentWidget()) move(parentWidget()->mapFromGlobal(on_screen));
    transparent_ = true;
    if (was_visible) show();
    repaint();
}
