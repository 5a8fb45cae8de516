// Watches the windows a program under test opens after this is made: the most there at once
// (shown, and alive hidden or not), and closes the shown ones once the test says so, from inside
// whatever modal loop runs then (a test's own wait cannot end while one runs inside it).
#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "page_server.h"

class QWebEnginePage;

namespace nubilo::test {

class OpenedWindows : public QObject {
    Q_OBJECT

public:
    OpenedWindows();
    ~OpenedWindows() override;

    // Windows made since, shown now or alive (shown or hidden).
    int ShownNow() const;
    int AliveNow() const;
    int most_shown = 0;
    int most_alive = 0;
    // Class names of the windows alive when most were.
    QStringList most_alive_classes;
    // Class names of every window shown since, in order.
    QStringList shown_classes;

    // From now on, while `release` holds, every shown window is closed as soon as it is seen.
    void CloseWhen(std::function<bool()> release) { release_ = std::move(release); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QWidget*> New() const;
    void Count();
    void Sample();

    QSet<QWidget*> before_;
    QTimer timer_;
    std::function<bool()> release_;
};

// What a page's loop of calls got: every answer as text, and the time from the loop's start to the
// last answer.
struct PageLoop {
    QStringList answers;
    qint64 elapsed_ms = -1;
    int Count(const QString& answer) const { return static_cast<int>(answers.count(answer)); }
};

// Runs `call` (a script expression of the loop's `i`: a bridge call's promise, or any value)
// `calls` times in the page at once, and waits for every answer; once all are in, `windows`
// closes what shows. False (and the test failed) when they do not come in time.
bool RunPageLoop(QWebEnginePage* page, const QString& call, int calls, OpenedWindows& windows,
                 PageLoop& loop);

// What a loop of one slot may have opened at most, and how its calls answer.
struct LoopBound {
    enum class Answers {
        Opened,       // the empty text when something opened, else "refused"
        ConfigError,  // "error: …" each
        Any,          // no answer of its own (a slot without one, the page's window.open)
    };
    int most_shown = 0;      // shown at once (exactly this many: the first call's opens)
    int most_alive = 0;      // alive at once, shown or hidden
    bool hand_offs = false;  // hand-offs to the system browser, a few a second
    Answers answers = Answers::Opened;
};

// The columns of a table of loops: "call" (RunPageLoop's), then the LoopBound's fields in order
// ("most_shown", "most_alive", "hand_offs", "answers"); PageLoopBound reads them in the test.
void AddPageLoopColumns();
LoopBound PageLoopBound();

// Checks a loop against its bound (the test fails where it does not hold); `handed_off` is the
// number of addresses handed to the system browser meanwhile.
void CheckPageLoop(const PageLoop& loop, const OpenedWindows& windows, qsizetype handed_off,
                   const LoopBound& bound);

// The windows that show pages a page opened (Browser, BrowserDialog, the player's pop-up page
// window), shown now, and the page one shows.
QList<QWidget*> PageWindows();
QWebEnginePage* PageOf(QWidget* window);

// The resident memory of this process and of every process below it (the pages' renderers), KiB.
qint64 ResidentWithRenderersKiB();

// A page that titles itself "ready" once it can take input; served from an origin of ours (the
// bridge), with ?open=<call> ("open_window", or a window type of open_new_window) it opens its own
// window with its own address as it loads, and openNext(tag) opens another; each answer goes into
// the title as tag:answer ("answer" for the first).
extern const char kWindowChainPage[];

// Where a test shows kWindowChainPage: as a page of ours at the stand-in's web host, which the test
// scripts to answer kPath with it, and as another site's page (no bridge) on a server of its own.
class WindowPages {
public:
    static constexpr char kPath[] = "/test/chain.html";
    // False (the test failed) when the other site's server did not start. A test without the
    // stand-in has its server's first origin trusted as the service's and its own pages there.
    bool Start(bool own_on_server = false);
    QString Own(const QString& query = {}) const;
    QString Foreign() const;

private:
    std::unique_ptr<PageServer> server_;
    bool own_on_server_ = false;
};

// What a chain of windows came to: the most at once, when that was reached and the memory then.
struct WindowChain {
    int most = 0;
    qint64 elapsed_ms = 0;
    qint64 resident_kib = 0;  // added since the start, the renderers included
    bool capped = false;      // stopped by the test at its cap
    bool opened_again = false;
};

// Runs `start` (the call that opens the first window of a chain of kWindowChainPage) and drives the
// chain from inside whatever modal loops its windows run: once the newest page's call was refused,
// closes that window and has the one below open another, then closes every window; stops at `cap`
// windows. False (the test failed) when it did not end in time.
bool DriveWindowChain(const std::function<void()>& start, int cap, WindowChain& chain);

// The arguments of a page's call (nubiloCall's) that opens a window of `kind` on `url`: "open_window",
// or a window type of open_new_window.
QString PageWindowCall(const QString& kind, const QString& url);

// The columns and rows of a table of windows closed by the user: "kind" (PageWindowCall's, for
// open_window and the window type `new_window_type`), "foreign" (another site's page, else ours),
// "escape" (else window.close()), "with_manager" (NUBILO_WINDOW_MANAGER_ROW's).
void AddClosedByUserRows(const QString& new_window_type);

// Where a test's chain stops the program without the bound (NUBILO_CHAIN_CAP, when set, measures a
// longer chain).
int WindowChainCap();

// Checks a chain of `kind` against the program's bound and logs its figures; `log` is the program's
// log (the refusal is logged there).
void CheckWindowChain(const WindowChain& chain, const QString& kind, const QStringList& log);

// Runs `start` (the call that opens one window), and once its page is ready closes it as the user
// would: with a click on it and Escape through the display, or by the page's window.close(). True
// when the window closed so; otherwise the helper closes it after a while and says false.
bool CloseAsUser(const std::function<void()>& start, bool escape);

// The row of a table of AddClosedByUserRows, after its window manager is up: `call` starts the
// opening page's call (PageWindowCall's arguments), `answer` reads what it answered. The window
// opened on the row's page is closed as the row says, then the page's next window opens (and is
// closed at once).
void CheckClosedByUser(const WindowPages& pages, const std::function<void(const QString&)>& call,
                       const std::function<QString()>& answer);

}  // namespace nubilo::test

Q_DECLARE_METATYPE(nubilo::test::LoopBound::Answers)
