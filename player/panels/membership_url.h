// The address of the membership order pages, the same for every window of the player.
#pragma once

#include <QString>

#include <cstdint>

// Which page of the membership service a window opens; each has its own query.
enum class MembershipPage {
    // The queue page's subscribe button: "?invoking=1&from=1&gameId=…&appType=…".
    kQueueSubscribe,
    // The renewal buttons of the remaining-time panel: "?packageType=2&from=2&gameId=…&appType=…".
    kRenewal,
    // The remaining-time panel's subscribe button: "?from=2&gameId=…&appType=…".
    kSubscribe,
    // An order window without game: "?packageType=2".
    kPackage,
};

// The web host by test mode, the public or the edition's own member path, then the page's query
// with the game id and the edition (zoru::GetAppType) filled in.
QString MembershipPageUrl(MembershipPage page, int32_t game_id);
