/*
 * Counts what each page has open and refuses more once a bound is reached. A claim is a shared
 * pointer to a Held: making the Held raises the counts, and dropping its last owner lowers them,
 * so no caller releases anything by hand. The counts hang on the page object as a named child.
 * ClaimOpening and ClaimPageWindow both go through Take, which checks the page's bound, then the
 * program's, then the rate; HoldClaimWith can then tie the claim to a window's lifetime.
 */
#include "page_openings.h"

#include <QObject>

#include <array>
#include <chrono>

#include "log.h"

namespace webshell {

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by the value of Opening, so the order must follow the enum.
constexpr std::array<const char*, 3> kKindNames = {"窗口", "隐藏窗口", "外部浏览器"};

struct Count {
    int held = 0;
    Clock::time_point second{};
    int in_second = 0;
};

// A page's counts; claims keep them alive, so a page gone before its window is no matter.
struct PageState {
    std::array<Count, 3> counts;
};

class PageOpenings : public QObject {
public:
    explicit PageOpenings(QObject* page) : QObject(page), state(std::make_shared<PageState>()) {
        setObjectName(kName);
    }
    static constexpr char kName[] = "webshell_page_openings";
    std::shared_ptr<PageState> state;
};

class ClaimHolder : public QObject {
public:
    ClaimHolder(QObject* window, OpeningClaim claim) : QObject(window), claim_(std::move(claim)) {}

private:
    OpeningClaim claim_;
};

// The program's windows that show pages, opened for pages, whichever page asked (GUI thread).
std::array<int, 3> g_page_windows{};

struct Held {
    Held(std::shared_ptr<PageState> state, Opening kind, bool page_window)
        : state(std::move(state)), kind(kind), page_window(page_window) {
        // The parameter hides the member and has been moved from, so only this->state is usable
        // here.
        ++this->state->counts[static_cast<size_t>(kind)].held;
        if (page_window) ++g_page_windows[static_cast<size_t>(kind)];
    }
    ~Held() {
        --state->counts[static_cast<size_t>(kind)].held;
        if (page_window) --g_page_windows[static_cast<size_t>(kind)];
    }
    // A copy would lower the counts a second time for one raise.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    std::shared_ptr<PageState> state;
    Opening kind;
    bool page_window;
};

std::shared_ptr<PageState> StateOf(QObject* page, bool make) {
    // By name: a class without a meta-object of its own is no type to look for.
    auto* openings = dynamic_cast<PageOpenings*>(
        page->findChild<QObject*>(PageOpenings::kName, Qt::FindDirectChildrenOnly));
    if (!openings && make) openings = new PageOpenings(page);
    return openings ? openings->state : nullptr;
}

int AtOnce(Opening kind) {
    switch (kind) {
        case Opening::Window:
            return kPageWindowsAtOnce;
        case Opening::Hidden:
            return kPageHiddenAtOnce;
        case Opening::HandOff:
            break;
    }
    // Negative means no bound; Take skips the check then.
    return -1;  // a hand-off holds nothing
}

int PerSecond(Opening kind) {
    return kind == Opening::Window ? -1 : kPageOpeningsPerSecond;
}

// The rate comes last, so a claim refused for what is already held uses up none of the second's
// share.
OpeningClaim Take(QObject* page, Opening kind, const char* what, bool page_window) {
    if (!page) return nullptr;
    const std::shared_ptr<PageState> state = StateOf(page, true);
    Count& count = state->counts[static_cast<size_t>(kind)];
    const char* name = kKindNames[static_cast<size_t>(kind)];
    if (AtOnce(kind) >= 0 && count.held >= AtOnce(kind)) {
        zoru::LogFromPage(zoru::warning, "拒绝{}：本页已开着{}个{}", what, count.held, name);
        return nullptr;
    }
    const int program_held = g_page_windows[static_cast<size_t>(kind)];
    if (page_window && program_held >= kProgramPageWindowsAtOnce) {
        zoru::LogFromPage(zoru::warning, "拒绝{}：页面共开着{}个{}", what, program_held, name);
        return nullptr;
    }
    if (PerSecond(kind) >= 0) {
        const Clock::time_point now = Clock::now();
        // The second starts at a claim, not on a clock tick. With a limit of 2, claims at 0.0 s
        // and 0.3 s pass, one at 0.9 s is refused, and one at 1.0 s starts a new second.
        if (now - count.second >= std::chrono::seconds(1)) {
            count.second = now;
            count.in_second = 0;
        }
        if (count.in_second >= PerSecond(kind)) {
            zoru::LogFromPage(zoru::warning, "拒绝{}：本页每秒最多打开{}个{}", what, PerSecond(kind), name);
            return nullptr;
        }
        ++count.in_second;
    }
    // The pointer to void still runs Held's destructor, which gives the share back.
    return std::make_shared<const Held>(state, kind, page_window);
}

}  // namespace

OpeningClaim ClaimOpening(QObject* page, Opening kind, const char* what) {
    return Take(page, kind, what, false);
}

OpeningClaim ClaimPageWindow(QObject* page, Opening kind, const char* what) {
    return Take(page, kind, what, kind != Opening::HandOff);
}

void HoldClaimWith(QObject* window, OpeningClaim claim) {
    // Without a window nothing keeps the claim, and its share is freed once the caller holds no
    // copy.
    if (window && claim) new ClaimHolder(window, std::move(claim));
}

int HeldOpenings(QObject* page, Opening kind) {
    // Asking must not attach counts to a page that never claimed; such a page reads as 0.
    const std::shared_ptr<PageState> state = page ? StateOf(page, false) : nullptr;
    return state ? state->counts[static_cast<size_t>(kind)].held : 0;
}

int HeldPageWindows(Opening kind) {
    return g_page_windows[static_cast<size_t>(kind)];
}

}  // namespace webshell
