/*
 * Turns the web engine's asynchronous answers into waits a test can write in sequence. TryJs runs
 * a script and spins a local event loop until the callback or the deadline; RunJs, WaitJs and
 * ClickElement build on it and report a failed step. LoadWatch instead collects finished loads
 * from its construction on, so it must exist before the load it waits for begins. Other events are
 * delivered during these waits, so other slots can run in the middle of them.
 */
#include "page_wait.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace nubilo::test {

namespace {

// A step's name shows the start of a long script.
QString Shortened(const QString& text) {
    QString line = text.simplified();
    return line.size() > 80 ? line.left(77) + "..." : line;
}

}  // namespace

std::optional<QVariant> TryJs(QWebEnginePage* page, const QString& js, int timeout_ms) {
    // The callback may come after this wait gave up: it keeps the result alive by itself.
    struct Result {
        std::optional<QVariant> value;
        QPointer<QEventLoop> loop;
    };
    auto result = std::make_shared<Result>();
    QEventLoop loop;
    result->loop = &loop;
    page->runJavaScript(js, [result](const QVariant& value) {
        result->value = value;
        if (result->loop) result->loop->quit();
    });
    // A callback that already ran has called quit on a loop not yet started, which has no effect;
    // entering exec then would wait out the whole timeout.
    if (!result->value) {
        QTimer::singleShot(timeout_ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    result->loop = nullptr;
    // An empty optional means no answer came; a script that answered without a usable value gives
    // a filled optional holding an invalid QVariant.
    return result->value;
}

QVariant RunJs(QWebEnginePage* page, const QString& js, int timeout_ms, const std::source_location& where) {
    if (auto value = TryJs(page, js, timeout_ms)) return *value;
    FailStep("script " + Shortened(js), timeout_ms, where);
    return QVariant();
}

// The parentheses make "!!" cover the whole expression, as in "a || b", and the page itself
// decides what counts as true. One attempt gives up after 3000 ms, a tenth of the default
// deadline.
bool WaitJs(QWebEnginePage* page, const QString& expression, int timeout_ms,
            const std::source_location& where) {
    // One script that gets lost in a navigation is asked again; only the deadline fails.
    return WaitUntil(
        "page condition " + Shortened(expression),
        [&] { return TryJs(page, "!!(" + expression + ")", 3000).value_or(false).toBool(); }, timeout_ms,
        where);
}

// The selector passes through a one-element JSON array because QJsonDocument writes arrays and
// objects, not bare strings; cutting off both brackets leaves the quoted and escaped text.
bool ClickElement(QWebEngineView* view, const QString& selector, int timeout_ms,
                  const std::source_location& where) {
    // The selector as a JSON string literal.
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    // The centre in CSS pixels, once the page is laid out and a click there reaches the element.
    const QString js = QString(
                           "(function () { var e = document.querySelector(%1);"
                           " if (!e || document.readyState !== 'complete') return null;"
                           " var r = e.getBoundingClientRect();"
                           " if (r.width < 1 || r.height < 1) return null;"
                           " var x = r.left + r.width / 2, y = r.top + r.height / 2;"
                           " var hit = document.elementFromPoint(x, y);"
                           " return hit && (hit === e || e.contains(hit)) ? [x, y] : null; })()")
                           .arg(literal);
    QVariantList centre;
    if (!WaitUntil(
            "element " + selector,
            [&] {
                // The script's null, like a missing answer, becomes an empty list, so a size of
                // two means a centre was found.
                centre = TryJs(view->page(), js, 1000).value_or(QVariant()).toList();
                return centre.size() == 2;
            },
            timeout_ms, where))
        return false;
    // The script measures in CSS pixels and the click needs widget pixels: at zoom 1.5 a centre of
    // 100, 40 is clicked at 150, 60.
    const qreal zoom = view->page()->zoomFactor();
    const QPoint at(qRound(centre[0].toDouble() * zoom), qRound(centre[1].toDouble() * zoom));
    // The web view takes its input through an inner widget, its focus proxy, so the click goes
    // there when there is one.
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    return true;
}

bool SameAddress(const QUrl& a, const QUrl& b) {
    const auto options = QUrl::RemoveFragment | QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;
    if (a.isLocalFile() && b.isLocalFile())
        return QFileInfo(a.toLocalFile()).absoluteFilePath() ==
                   QFileInfo(b.toLocalFile()).absoluteFilePath() &&
               a.query() == b.query();
    return a.adjusted(options) == b.adjusted(options);
}

LoadWatch::LoadWatch(QWebEnginePage* page) : page_(page) {
    connection_ = QObject::connect(page, &QWebEnginePage::loadFinished, [this](bool ok) {
        // The address is read when the load ends, so a redirected load is recorded under its
        // target.
        loads_.push_back({page_->url(), ok});
    });
}

LoadWatch::~LoadWatch() {
    // The connected lambda holds this watch's pointer and has no receiver object to end it, so a
    // page that outlives the watch would call into a destroyed object.
    QObject::disconnect(connection_);
}

// Gives the oldest matching load, so a reload of the same address needs a new watch. The pointer
// goes stale once another load is appended; use it before events run again.
const std::pair<QUrl, bool>* LoadWatch::Find(const QUrl& url) const {
    for (const auto& load : loads_)
        if (SameAddress(load.first, url)) return &load;
    return nullptr;
}

bool LoadWatch::Succeeded(const QUrl& url) const {
    const auto* load = Find(url);
    return load && load->second;
}

bool LoadWatch::Wait(const QUrl& url, int timeout_ms, const std::source_location& where) {
    const QString step = "load of " + Shortened(url.toString());
    if (!WaitUntil(
            step, [&] { return Find(url) != nullptr; }, timeout_ms, where))
        return false;
    if (Find(url)->second) return true;
    FailAt(step + ": failed", where);
    return false;
}

bool LoadAndWait(QWebEngineView* view, const QUrl& url, int timeout_ms, const std::source_location& where) {
    LoadWatch watch(view->page());
    view->load(url);
    return watch.Wait(url, timeout_ms, where);
}

}  // namespace nubilo::test
