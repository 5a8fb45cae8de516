/*
 * Counts the windows that open during a test, closes them on demand, and drives pages that open
 * windows of their own. RunPageLoop fires many calls from a page while an OpenedWindows samples
 * and closes what appears, and CheckPageLoop holds the figures against the row's LoopBound.
 * DriveWindowChain and CloseAsUser work as small state machines on timers instead, since the start
 * function they are given may sit in a modal window's loop until that window closes. Both note the
 * page windows already there and close only later ones.
 */
#include "opened_windows.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "display_input.h"
#include "hooks.h"
#include "hosts.h"
#include "isolation.h"
#include "page_openings.h"
#include "page_server.h"
#include "page_wait.h"
#include "trust.h"
#include "wait.h"

namespace nubilo::test {

namespace {

// Windows a user could see as windows of their own: no tool tips, menus or the desktop.
bool IsWindowOfItsOwn(const QWidget* widget) {
    // A web view's render widget is parentless while it moves to the view of a new window.
    if (widget->inherits("QQuickWidget")) return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

}  // namespace

// Widgets alive now are left out of every later figure, so the object has to be built before the
// action under test.
OpenedWindows::OpenedWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) before_.insert(widget);
    qApp->installEventFilter(this);
    // Runs in every event loop, modal ones included.
    connect(&timer_, &QTimer::timeout, this, &OpenedWindows::Sample);
    timer_.start(10);
}

OpenedWindows::~OpenedWindows() {
    qApp->removeEventFilter(this);
}

QList<QWidget*> OpenedWindows::New() const {
    QList<QWidget*> out;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!before_.contains(widget) && IsWindowOfItsOwn(widget)) out << widget;
    return out;
}

int OpenedWindows::ShownNow() const {
    int count = 0;
    for (QWidget* widget : New()) count += widget->isVisible();
    return count;
}

int OpenedWindows::AliveNow() const {
    return static_cast<int>(New().size());
}

// Shown and alive peaks are kept apart, since a window may exist while hidden. The class names are
// rewritten only at a new alive peak, so they describe that moment and not the latest one.
void OpenedWindows::Count() {
    most_shown = std::max(most_shown, ShownNow());
    if (AliveNow() > most_alive) {
        most_alive = AliveNow();
        most_alive_classes.clear();
        for (QWidget* widget : New()) most_alive_classes << widget->metaObject()->className();
    }
}

void OpenedWindows::Sample() {
    Count();
    // The condition is asked on every tick, even with no new window around; RunPageLoop relies on
    // this to note the time of its last answer.
    if (!release_ || !release_()) return;
    for (QWidget* widget : New()) {
        if (!widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }
}

// Catches windows that show and vanish between two 10 ms samples. Each show adds an entry, so a
// window shown twice is listed twice. Returning false lets the event go on to its widget.
bool OpenedWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && !before_.contains(widget) && IsWindowOfItsOwn(widget)) {
            shown_classes << widget->metaObject()->className();
            Count();
        }
    }
    return false;
}

// Makes `calls` calls at once from the page and waits for all the answers, closing the new windows
// once the last is in. loop.elapsed_ms must be negative on entry: it doubles as the "not finished"
// mark. False means 120 seconds passed first, as happens when one call's promise is rejected,
// because the title is then never set.
bool RunPageLoop(QWebEnginePage* page, const QString& call, int calls, OpenedWindows& windows,
                 PageLoop& loop) {
    // The title says when the last answer is in: it is read here from inside any modal loop that
    // runs meanwhile, where no script's answer could be waited for.
    static const QString kDone = "page-loop-done";
    QElapsedTimer timer;
    timer.start();
    windows.CloseWhen([page, &loop, &timer] {
        if (loop.elapsed_ms < 0 && page->title() == kDone) loop.elapsed_ms = timer.elapsed();
        return loop.elapsed_ms >= 0;
    });
    // The script ends in `true` so that RunJs gets its result at once and not the answers, which
    // are pushed in order of arrival. The call and the title go in through one arg() with two
    // values, so a percent sign inside the call is not taken for a place marker.
    RunJs(page,
          QString("(() => { window.loopAnswers = []; const calls = [];"
                  "for (let i = 0; i < %1; ++i)"
                  "  calls.push(Promise.resolve(%2).then(r => { window.loopAnswers.push(String(r)); }));"
                  "Promise.all(calls).then(() => { document.title = '%3'; }); })(); true")
              .arg(calls)
              .arg(call, kDone));
    const bool answered = WaitUntil(
        "every answer of the page's loop", [&] { return loop.elapsed_ms >= 0; }, 120000);
    // What shows from now on is closed as well; the timer stays here.
    windows.CloseWhen([] { return true; });
    if (!answered) return false;
    loop.answers = RunJs(page, "window.loopAnswers").toStringList();
    // Without this, a second loop on the same page would find the old title and count as finished
    // at its first tick.
    RunJs(page, "document.title = ''; true");
    return true;
}

void AddPageLoopColumns() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("most_shown");
    QTest::addColumn<int>("most_alive");
    QTest::addColumn<bool>("hand_offs");
    QTest::addColumn<LoopBound::Answers>("answers");
}

// Reads the current data row, so it works only inside a test whose data function added the columns
// of AddPageLoopColumns.
LoopBound PageLoopBound() {
    QFETCH(int, most_shown);
    QFETCH(int, most_alive);
    QFETCH(bool, hand_offs);
    QFETCH(LoopBound::Answers, answers);
    return {most_shown, most_alive, hand_offs, answers};
}

// Holds a finished loop to its bound: the shown peak must match exactly, while the alive peak may
// stay below. A failed check returns from this function only, so the calling test runs on.
void CheckPageLoop(const PageLoop& loop, const OpenedWindows& windows, qsizetype handed_off,
                   const LoopBound& bound) {
    const int calls = static_cast<int>(loop.answers.size());
    QVERIFY2(
        windows.most_shown == bound.most_shown,
        qPrintable(
            QString("%1 shown at once: %2").arg(windows.most_shown).arg(windows.shown_classes.join(','))));
    QVERIFY2(
        windows.most_alive <= bound.most_alive,
        qPrintable(
            QString("%1 at once: %2").arg(windows.most_alive).arg(windows.most_alive_classes.join(','))));
    // A few a second, from the loop's start to its last answer.
    const qint64 allowed = webshell::kPageOpeningsPerSecond * (loop.elapsed_ms / 1000 + 1);
    // Whole seconds plus one are counted: 2500 ms gives 2500 / 1000 + 1 = 3 times the rate per
    // second, and a loop of under a second still gets one second's worth.
    if (bound.hand_offs)
        QVERIFY2(handed_off >= 1 && handed_off <= allowed,
                 qPrintable(QString("%1 hand-offs in %2 ms").arg(handed_off).arg(loop.elapsed_ms)));
    else
        QCOMPARE(handed_off, 0);
    const int accepted = loop.Count("");
    switch (bound.answers) {
        case LoopBound::Answers::ConfigError:
            QCOMPARE(loop.answers.filter(QRegularExpression("^error: ")).size(), calls);
            break;
        case LoopBound::Answers::Opened:
            // Every call not let through was answered as refused.
            QCOMPARE(accepted + loop.Count(webshell::kRefusedAnswer), calls);
            // Each accepted call must have left a trace, either a hand-off or a window shown.
            // Where the row expects neither, only the rate limits the number.
            if (bound.hand_offs)
                QCOMPARE(accepted, handed_off);
            else if (bound.most_shown > 0)
                QCOMPARE(accepted, windows.shown_classes.size());
            else
                QVERIFY2(accepted >= 1 && accepted <= allowed,
                         qPrintable(QString("%1 opened").arg(accepted)));
            break;
        case LoopBound::Answers::Any:
            break;
    }
}

// Visible dialogs that hold a web view. A closed window drops out as soon as it is hidden, even if
// its object is deleted later.
QList<QWidget*> PageWindows() {
    QList<QWidget*> out;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowType() == Qt::Dialog && widget->isVisible() && widget->findChild<QWebEngineView*>())
            out << widget;
    return out;
}

// The window must contain a web view, as those from PageWindows do; there is no null check.
QWebEnginePage* PageOf(QWidget* window) {
    return window->findChild<QWebEngineView*>()->page();
}

// Sums the resident memory of this process and all its descendants: one pass over /proc maps
// parents to children, then a walk starts from our own pid. Processes that end meanwhile fail to
// open and are skipped. Pages shared between processes count once for each, so the figure serves
// best for comparing before and after.
qint64 ResidentWithRenderersKiB() {
    QMap<qint64, QList<qint64>> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // The last parenthesis is sought because a command name may itself hold spaces and
        // parentheses: "12 (a) b) S 7 1" leaves "S 7 1", whose second field is the parent, 7.
        const QByteArray text = stat.readAll();
        // After the command name in parentheses: the state, then the parent.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) children[fields[1].toLongLong()] << pid;
    }
    qint64 total = 0;
    QList<qint64> pending{QCoreApplication::applicationPid()};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        pending << children.value(pid);
        QFile status(QString("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) total += line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

// With ?open= in its address the page opens its own address again, query included, so each window
// opens the next until a call is refused. The title carries the result as tag:answer, which the
// drivers here poll. Without the query, or without the web channel, the title becomes "ready" and
// nothing opens.
const char kWindowChainPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>loading</title>
<script src="/qwebchannel.js"></script></head><body style="background:#234">
<script>
const call = new URLSearchParams(location.search).get('open');
function openNext(tag) {
    const done = r => { document.title = tag + ':' + r; };
    if (call === 'open_window') window.bridge.open_window(JSON.stringify({url: location.href}), done);
    else window.bridge.open_new_window(Number(call), location.href, 400, 300, 'x', done);
}
if (typeof qt === 'undefined') document.title = 'ready';
else new QWebChannel(qt.webChannelTransport, channel => {
    window.bridge = channel.objects.mychannel;
    if (call) openNext('answer'); else document.title = 'ready';
});
</script></body></html>)";

bool WindowPages::Start(bool own_on_server) {
    const QString folder = Isolation::root() + "/window_pages";
    QFile page(folder + "/chain.html");
    if (!QDir().mkpath(folder) || !page.open(QIODevice::WriteOnly) || page.write(kWindowChainPage) < 0)
        return false;
    // Closing flushes the buffered page to disk before the server can be asked for it.
    page.close();
    server_ = std::make_unique<PageServer>(folder);
    own_on_server_ = own_on_server;
    // Adds the server's origin, its address without the path, to the service origins, so that Own
    // can hand out pages from this server.
    if (own_on_server)
        GetWebShellHooks().service_origins << server_->url("").adjusted(QUrl::RemovePath).toString();
    return server_->ok();
}

QString WindowPages::Own(const QString& query) const {
    if (own_on_server_) return server_->url("chain.html").toString() + query;
    return QString("http://127.0.0.1:%1%2%3").arg(zoru::kTestWebPort).arg(kPath, query);
}

QString WindowPages::Foreign() const {
    return server_->otherUrl("chain.html").toString();
}

// Lets the chain grow until its newest window is refused, closes that one, then has the window
// below open again to show that the place came back. Chain gets the peak, with the time and memory
// at that peak, and whether the cap was hit. True means only that all of it ended and the windows
// are gone; CheckWindowChain judges the figures.
bool DriveWindowChain(const std::function<void()>& start, int cap, WindowChain& chain) {
    const qint64 resident_before = ResidentWithRenderersKiB();
    QElapsedTimer clock;
    clock.start();
    enum class Step { Growing, ClosingNewest, OpeningAgain, Done } step = Step::Growing;
    QList<QPointer<QWidget>> windows;  // in the order they opened
    QPointer<QWidget> newest;          // the one closed
    QPointer<QWidget> below;           // the one below it, asked to open again
    bool busy = false;
    const QList<QWidget*> before = PageWindows();
    const auto close_all = [&] {
        // Set first, so that a tick arriving while the windows close does nothing.
        step = Step::Done;
        for (QWidget* window : PageWindows())
            if (!before.contains(window)) window->close();
    };
    // Declared after the variables its lambda holds by reference, so it is destroyed before them
    // and cannot fire on dead ones.
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        if (busy || step == Step::Done) return;
        // Closing a window or asking a page may run events, and a tick delivered there must not
        // enter the steps a second time.
        const QScopedValueRollback<bool> guard(busy, true);
        // A deleted window turns its QPointer null; dropping those keeps the size at the number of
        // windows still alive.
        windows.removeAll(nullptr);
        for (QWidget* window : PageWindows())
            if (!windows.contains(window) && !before.contains(window)) windows << window;
        if (static_cast<int>(windows.size()) > chain.most) {
            chain.most = static_cast<int>(windows.size());
            chain.elapsed_ms = clock.elapsed();
            chain.resident_kib = ResidentWithRenderersKiB() - resident_before;
        }
        // Stops a chain that no refusal ends, which would otherwise grow until the time runs out.
        if (chain.most >= cap) {
            chain.capped = true;
            close_all();
        } else if (step == Step::Growing) {
            // Two windows are needed because the one below the newest is used next. A refusal in
            // the last window shows that growth has stopped by itself.
            if (windows.size() < 2 || PageOf(windows.last())->title() != "answer:refused") return;
            step = Step::ClosingNewest;
            newest = windows.last();
            below = windows[windows.size() - 2];
            newest->close();
        } else if (step == Step::ClosingNewest) {
            if (newest && newest->isVisible()) return;
            if (!below) return close_all();
            step = Step::OpeningAgain;
            // The new tag keeps this answer apart from the window's earlier "answer:" title.
            // Should it be refused, the title becomes "again:refused", no step matches, and the
            // give-up timer ends the run with opened_again unset.
            PageOf(below)->runJavaScript("openNext('again')");
        } else if (step == Step::OpeningAgain && below && PageOf(below)->title() == "again:") {
            chain.opened_again = true;
            close_all();
        }
    });
    drive.start(50);
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, close_all);
    // 120 seconds against the 180 of the wait below, which leaves the windows a minute to go away
    // after giving up.
    give_up.start(120000);
    start();
    return WaitUntil(
        "the chain of windows driven to its end",
        [&] { return step == Step::Done && PageWindows().size() == before.size(); }, 180000);
}

// Opens a window through start and closes it by Escape or by the page's own window.close(). The
// page must reach the title "ready", so its address may carry no ?open=. True means the window
// went before the 80-second give-up; a window closed by that timer counts as failure.
bool CloseAsUser(const std::function<void()>& start, bool escape) {
    // Closed and GaveUp have to stay last, because the wait below ends on step >= Step::Closed.
    enum class Step { Opening, Closing, Closed, GaveUp } step = Step::Opening;
    const QList<QWidget*> before = PageWindows();
    QPointer<QWidget> opened;
    bool busy = false;
    QElapsedTimer pressed;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (busy) return;
        const QScopedValueRollback<bool> guard(busy, true);
        if (step == Step::Opening) {
            for (QWidget* window : PageWindows())
                if (!before.contains(window) && PageOf(window)->title() == "ready") opened = window;
            if (!opened) return;
            step = Step::Closing;
            if (!escape) {
                PageOf(opened)->runJavaScript("window.close()");
                return;
            }
            // As a user does: a click on the window, then Escape.
            QVERIFY(ClickAt(opened->mapToGlobal(opened->rect().center())));
            // The QPointer is null if the window was deleted during the click; the next tick then
            // takes it as closed.
            if (!opened) return;
            QVERIFY(WaitActive("the page's window active", opened));
            QVERIFY(PressKeys("Escape"));
            pressed.start();
        } else if (step == Step::Closing && (!opened || !opened->isVisible())) {
            step = Step::Closed;
        } else if (step == Step::Closing && escape && pressed.hasExpired(5000)) {
            // A press a busy machine lost on its way is pressed again, as a user would.
            QVERIFY(WaitActive("the page's window active", opened));
            QVERIFY(PressKeys("Escape"));
            pressed.start();
        }
    });
    user.start(50);
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, [&] {
        // Keeps a late timeout from turning a success into a failure while the wait is still
        // finishing.
        if (step == Step::Closed) return;
        step = Step::GaveUp;
        for (QWidget* window : PageWindows())
            if (!before.contains(window)) window->close();
    });
    give_up.start(80000);
    start();
    // The window runs modally inside this wait: the timers above act in its loop.
    const bool ended = WaitUntil(
        "the page's window closed",
        [&] { return step >= Step::Closed && PageWindows().size() == before.size(); }, 90000);
    return ended && step == Step::Closed;
}

// Gives the bridge call as script arguments, method name first. Any kind but open_window goes in
// unquoted as the window type, so it must be a number: "1" gives 'open_new_window', 1, then the
// address and the fixed size and name.
QString PageWindowCall(const QString& kind, const QString& url) {
    if (kind == "open_window")
        return QString("'open_window', JSON.stringify({url: %1})").arg(webshell::JsString(url));
    return QString("'open_new_window', %1, %2, 400, 300, 'x'").arg(kind, webshell::JsString(url));
}

// Twelve rows: two kinds of call, two sites, and for each pair Escape with and without a window
// manager plus one window.close(). The last never asks for a manager, as it needs no key press.
void AddClosedByUserRows(const QString& new_window_type) {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("with_manager");
    for (const QString& kind : {QString("open_window"), new_window_type})
        for (const bool foreign : {false, true}) {
            const char* site = foreign ? "another site" : "our page";
            const QByteArray name =
                kind == "open_window" ? QByteArray("open_window") : "open_new_window " + kind.toLatin1();
            for (const bool manager : {false, true})
                QTest::addRow("%s, %s, Escape%s", name.constData(), site, manager ? ", window manager" : "")
                    << kind << foreign << true << manager;
            QTest::addRow("%s, %s, window.close()", name.constData(), site)
                << kind << foreign << false << false;
        }
}

// By default three above the allowed number, so a limit that fails shows as a capped chain and not
// as an endless one. An unset, non-numeric or non-positive variable leaves the default.
int WindowChainCap() {
    const int told = qEnvironmentVariableIntValue("NUBILO_CHAIN_CAP");
    return told > 0 ? told : webshell::kProgramPageWindowsAtOnce + 3;
}

void CheckWindowChain(const WindowChain& chain, const QString& kind, const QStringList& log) {
    qInfo("%s: %d windows at once after %lld ms, resident with renderers %+lld KiB", qPrintable(kind),
          chain.most, chain.elapsed_ms, chain.resident_kib);
    QVERIFY2(!chain.capped, qPrintable(QString("%1 windows from one call").arg(chain.most)));
    // An exact match: fewer windows than allowed fail just as more do.
    QCOMPARE(chain.most, webshell::kProgramPageWindowsAtOnce);
    QVERIFY(chain.opened_again);
    const QString what = kind == "open_window" ? "open_window" : "open_new_window";
    QVERIFY(!log.filter(QString("|warning|拒绝%1：页面共开着%2个").arg(what).arg(chain.most)).isEmpty());
    QVERIFY(WaitUntil(
        "every claim back", [] { return webshell::HeldPageWindows(webshell::Opening::Window) == 0; }, 20000));
}

// Needs a row from AddClosedByUserRows. It closes one window as a user would, then opens another
// from the same page to prove that the first no longer counts against it.
void CheckClosedByUser(const WindowPages& pages, const std::function<void(const QString&)>& call,
                       const std::function<QString()>& answer) {
    QFETCH(QString, kind);
    QFETCH(bool, foreign);
    QFETCH(bool, escape);
    const QString url = foreign ? pages.Foreign() : pages.Own();
    QVERIFY(CloseAsUser([&] { call(PageWindowCall(kind, url)); }, escape));
    QCOMPARE(answer(), QString());
    // The page's bound came back.
    OpenedWindows windows;
    // Always true, so the second window is closed at the first sample that finds it visible, and a
    // call that blocks on it can return.
    windows.CloseWhen([] { return true; });
    call(PageWindowCall(kind, pages.Own()));
    QVERIFY(WaitUntil(
        "the next window shown and closed",
        [&] { return windows.most_shown == 1 && windows.AliveNow() == 0; }, 60000));
    QCOMPARE(answer(), QString());
}

}  // namespace nubilo::test
