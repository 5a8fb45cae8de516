/*
 * Puts together the address of a membership order page from three parts: the host by test mode,
 * the path by page and edition, and the query by page. The edition is read afresh on every call.
 */
#include "membership_url.h"

#include "hosts.h"
#include "toolparam.h"

namespace {

QString WebHost() {
    // Test mode uses plain http with an explicit port; otherwise it is https on the default port.
    if (zoru::IsTest()) return QString("http://%1:%2").arg(zoru::kTestWebHost).arg(zoru::kTestWebPort);
    return QString("https://%1").arg(zoru::kWebHost);
}

// Editions 1 and 6 sell the public membership; the queue page's subscribe button of edition 4 too.
bool PublicMember(MembershipPage page, int app_type) {
    if (app_type == 1 || app_type == 6) return true;
    return app_type == 4 && page == MembershipPage::kQueueSubscribe;
}

}  // namespace

QString MembershipPageUrl(MembershipPage page, int32_t game_id) {
    const int app_type = zoru::GetAppType();
    QString query;
    switch (page) {
        case MembershipPage::kQueueSubscribe: query = "?invoking=1&from=1&gameId=%1&appType=%2"; break;
        case MembershipPage::kRenewal: query = "?packageType=2&from=2&gameId=%1&appType=%2"; break;
        case MembershipPage::kSubscribe: query = "?from=2&gameId=%1&appType=%2"; break;
        case MembershipPage::kPackage: query = "?packageType=2"; break;
    }
    // The package query has no placeholders and is left as it is. For game 42 and edition 4, the
    // renewal query becomes "?packageType=2&from=2&gameId=42&appType=4".
    if (query.contains("%1")) query = query.arg(QString::number(game_id), QString::number(app_type));
    const char* path = PublicMember(page, app_type) ? "/memberservice/publicmember" : "/memberservice/wkmember";
    return WebHost() + path + query;
}
