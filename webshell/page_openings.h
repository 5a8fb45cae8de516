// What a page's calls open where they land (a box, a window, a hidden dialog, a hand-off to the
// system browser), bounded per page at a time and per second, in both programs: a page calling in
// a loop cannot stack windows or boxes, pile up hidden pages or open a browser tab per call.
#pragma once

#include <QString>

#include <memory>

class QObject;

namespace webshell {

// A box or a window the user sees (modal or not): one per page at a time.
inline constexpr int kPageWindowsAtOnce = 1;
// Pages loading unseen in hidden dialogs: at most this many per page at a time...
inline constexpr int kPageHiddenAtOnce = 2;
// ...and, as hand-offs to the system browser (the bridge's and the page's own window.open), at most
// this many a second per page.
inline constexpr int kPageOpeningsPerSecond = 2;

// Windows that show a page of their own (a view, a whole bridge and a renderer), opened for pages:
// at most this many of each kind (shown, hidden) stand at once in the program, whichever page asks,
// so a page that opens its own window as it loads, shown in such a window, stops there.
inline constexpr int kProgramPageWindowsAtOnce = 3;

// A call's answer to its page when a bound refused what it would open.
inline constexpr char kRefusedAnswer[] = "refused";

enum class Opening { Window, Hidden, HandOff };

// A page's share of its bound, held for as long as what it opened is there (a hand-off holds
// nothing after the call). Null when the bound refuses; the refusal is logged within the pages'
// log budget.
using OpeningClaim = std::shared_ptr<const void>;

// `page` is the view that shows the page (its bound lives and goes with it). GUI thread only.
OpeningClaim ClaimOpening(QObject* page, Opening kind, const char* what);

// As ClaimOpening, for a window that shows a page of its own (`kind` Window or Hidden): also
// within the program's bound on such windows.
OpeningClaim ClaimPageWindow(QObject* page, Opening kind, const char* what);

// The claim is held until `window` is destroyed.
void HoldClaimWith(QObject* window, OpeningClaim claim);

// Used by tests: what the page of `page` holds now.
int HeldOpenings(QObject* page, Opening kind);
// Used by tests: the windows of `kind` that show pages, opened for pages, standing now.
int HeldPageWindows(Opening kind);

}  // namespace webshell
