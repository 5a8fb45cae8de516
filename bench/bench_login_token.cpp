// How long the launcher's window does not answer while the store page's login waits for the user's
// token: the launcher in process with its store page against the in-process stand-in, whose token
// reply comes at once, late, or never. A timer on the GUI thread fires every 10 ms; the longest gap
// between two firings while the page's `notify` login runs is the time the window did not answer
// (no input, no drawing, no window-system ping). Run under a display (xvfb-run -a).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "hosts.h"
#include "isolation.h"
#include "launcher_fixture.h"
#include "routes.h"
#include "store_page.h"

namespace {

constexpr int kRounds = 3;
constexpr int kTickMs = 10;

struct Case {
    const char* name;
    int delay_ms;  // -1: no script, the stand-in's own reply at once
    int times;     // of the scripted reply: 1 the first try only, -1 every try
    bool hang;     // accepted and never answered
};

// The longest time between two firings of a 10 ms timer while `run` runs, and how long it ran, in ms.
std::pair<double, double> Unanswered(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(kTickMs);
    const qint64 begin = clock.elapsed();
    run();
    // The firing that the end of a wait lets through counts the wait.
    QEventLoop loop;
    QTimer::singleShot(3 * kTickMs, &loop, &QEventLoop::quit);
    loop.exec();
    longest = std::max(longest, clock.elapsed() - last);
    return {static_cast<double>(longest), static_cast<double>(clock.elapsed() - begin)};
}

// Each round's figure, in seconds.
void Rounds(const char* what, const std::vector<double>& seconds) {
    std::printf("  %-24s", what);
    for (const double s : seconds) std::printf(" %6.2f", s);
    std::printf(" s\n");
}

}  // namespace

int main(int argc, char** argv) {
    nubilo::test::Isolation isolation;  // a private home, data folder and web profile
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QApplication app(argc, argv);
    nubilo::test::LauncherFixture fixture;
    if (!fixture.Start({zoru::kApiPort})) {
        std::fprintf(stderr,
                     "bench_login_token: the stand-in's port is taken or the store page did not come up\n");
        fixture.Stop();
        return 1;
    }
    const Case cases[] = {
        {"token answered at once", -1, 0, false},
        {"token answered 3 s late", 3000, 1, false},
        {"token answered 8 s late, retry at once", 8000, 1, false},
        {"every token answer 8 s late", 8000, -1, false},
        {"token never answered", 0, -1, true},
    };
    int code = 0;
    for (const Case& c : cases) {
        std::vector<double> unanswered, call;
        for (int round = 0; round < kRounds; ++round) {
            auto& standin = fixture.standin();
            standin.ClearScripts();
            if (c.delay_ms >= 0) {
                nubilo::standin::Reply reply;
                reply.body =
                    R"({"returnCode":"000000","message":"success","resultData":{"token":"late-token-Qx7v"}})";
                reply.delay_ms = c.delay_ms;
                if (c.hang) reply.framing = nubilo::standin::Reply::Framing::Hang;
                standin.Script(nubilo::standin::kUserTokenPath, reply, c.times);
            }
            const auto asked = standin.Requests(nubilo::standin::kUserTokenPath).size();
            const auto [longest, took] = Unanswered(
                [&] { nubilo::test::PageCall(fixture.window(), R"('notify', 0, '{"uid":"10086"}')"); });
            if (standin.Requests(nubilo::standin::kUserTokenPath).size() == asked) {
                std::fprintf(stderr, "bench_login_token: the login asked no token (%s)\n", c.name);
                code = 1;
            }
            unanswered.push_back(longest / 1000.0);
            call.push_back(took / 1000.0);
        }
        fixture.standin().ClearScripts();
        std::printf("%s, %d rounds\n", c.name, kRounds);
        Rounds("window not answering", unanswered);
        Rounds("page's login call", call);
    }
    fixture.Stop();
    return code;
}
