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

}  // namespace nubilo::test

Q_DECLARE_METATYPE(nubilo::test::LoopBound::Answers)
