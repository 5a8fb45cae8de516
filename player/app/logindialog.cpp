/*
 * Holds the login flags shared across the process and posts the login state as a small JSON body;
 * the session id is read from g_game_arguments, so that record must be filled before the call.
 */
#include "logindialog.h"

#include <boost/json.hpp>

#include "download.h"
#include "log.h"
#include "session.h"

bool LoginDialog::is_adult = true;
bool LoginDialog::is_instanced = false;
bool LoginDialog::guest_login = false;

void LoginDialog::ChangeDaemonTrayIcon() {}

void LoginDialog::NotifyServerLoginState(const std::string& op_type) {
    zoru::Log(zoru::debug, "通知服务端账号登陆{}", op_type);
    // boost.json keeps the keys in the order the service expects.
    const boost::json::object body{{"sessionId", zoru::RecordText(g_game_arguments.session_id)},
                                   {"opType", op_type}};
    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + "/extend/userInfoLogs/userGameLoginLogs";
    request.method = POST;
    request.body = boost::json::serialize(body);
    request.timeout = 30;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    std::string reply;
    // On failure the reply string carries the text to log; a successful answer is not examined.
    if (!DL_Request(std::move(request), reply)) zoru::Log(zoru::error, "{}", reply);
}
