#include "page_openings.h"

#include <QObject>

#include <array>
#include <chrono>

#include "log.h"

namespace webshell {

namespace {

using Clock = std::chrono::steady_clock;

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

struct Claim {
    Claim(std::shared_ptr<PageState> state, Opening kind) : state(std::move(state)), kind(kind) {
        ++this->state->counts[static_cast<size_t>(kind)].held;
    }
    ~Claim() { --state->counts[static_cast<size_t>(kind)].held; }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    std::shared_ptr<PageState> state;
    Opening kind;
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
    return -1;  // a hand-off holds nothing
}

int PerSecond(Opening kind) {
    return kind == Opening::Window ? -1 : kPageOpeningsPerSecond;
}

}  // namespace

OpeningClaim ClaimOpening(QObject* page, Opening kind, const char* what) {
    if (!page) return nullptr;
    const std::shared_ptr<PageState> state = StateOf(page, true);
    Count& count = state->counts[static_cast<size_t>(kind)];
    const char* name = kKindNames[static_cast<size_t>(kind)];
    if (AtOnce(kind) >= 0 && count.held >= AtOnce(kind)) {
        zoru::LogFromPage(zoru::warning, "拒绝{}：本页已开着{}个{}", what, count.held, name);
        return nullptr;
    }
    if (PerSecond(kind) >= 0) {
        const Clock::time_point now = Clock::now();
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
    return std::make_shared<const Claim>(state, kind);
}

void HoldClaimWith(QObject* window, OpeningClaim claim) {
    if (window && claim) new ClaimHolder(window, std::move(claim));
}

int HeldOpenings(QObject* page, Opening kind) {
    const std::shared_ptr<PageState> state = page ? StateOf(page, false) : nullptr;
    return state ? state->counts[static_cast<size_t>(kind)].held : 0;
}

}  // namespace webshell
