/*
 * Turns each queue message into calls on the hooks. HandleMessage deals with plain text itself and
 * passes a JSON message that has a cmd to OnMessageQueue, which runs Execute inside a catch, so a
 * bad field ends that one command with a log line. Two flags outlive a message: boss_key_hidden_
 * silences the ordinary request to show the window, and account_queue_shown_ lets later queue
 * numbers through to the page.
 */
#include "queue_commands.h"

#include "config.h"
#include "excerpt.h"
#include "log.h"
#include "mqueue_reader.h"
#include "text.h"
#include "trust.h"
#include "utf8.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace pt = boost::property_tree;

using zoru::Utf8;

namespace {

// The argument must already be JavaScript source, since nothing is quoted or escaped here. Both
// markers are replaced in one pass, so a "%1" inside the argument stays as it is.
QString Call(const char* function, const QString& argument) {
    return QString("%1(%2)").arg(QLatin1String(function), argument);
}

// A number needs no quoting: "notifyAccountQueueNum" and 12 give notifyAccountQueueNum(12).
QString Call(const char* function, int argument) {
    return Call(function, QString::number(argument));
}

}  // namespace

void QueueCommands::HandleMessage(const zoru::QueueMessage& message) {
    if (!message.is_json) {
        // Dropped while the boss key flag is set, like the JSON command of the same name. Text for
        // the download modal raises the window whatever the flag says.
        if (message.text == "show main window") {
            if (!boss_key_hidden_) hooks_.activate_window();
        } else {
            zoru::LogFromPeer(zoru::debug, "{}", zoru::LogExcerpt(message.text));
            // The download window's text goes to the page whole, as one string.
            hooks_.activate_window();
            hooks_.run_now(
                Call("openDownloadModal", webshell::JsString(QString::fromStdString(message.text))));
        }
        return;
    }
    // An optional read, because a throwing one would escape: the catch is only in OnMessageQueue.
    const auto cmd = message.json.get_optional<std::string>("cmd");
    if (!cmd) {
        zoru::LogFromPeer(zoru::error, "MessageQueueFunc: {}, {}", 627, "No such node (cmd)");
        return;
    }
    // The reader has already ended on it.
    if (*cmd == "QuitMQ") return;
    OnMessageQueue(message.json);
}

// The reads in Execute throw on a missing or unconvertible field, and all of those errors derive
// from std::exception. Hook calls made before the throw are not undone.
void QueueCommands::OnMessageQueue(const pt::ptree& message) {
    try {
        Execute(message.get<std::string>("cmd"), message);
    } catch (const std::exception& e) {
        zoru::LogFromPeer(zoru::error, "{}: {}", "OnMessageQueue", zoru::LogExcerpt(e.what()));
    }
}

// The steps hold their own copies of the hooks and the script, because a deferred run comes after
// this call has returned. Nothing in them refers to this object.
void QueueCommands::RunOrDefer(const QString& script) {
    auto steps = [hooks = hooks_, script] {
        hooks.run_now(script);
        hooks.show_normal_if_hidden();
        hooks.activate_window();
    };
    if (hooks_.page_loaded())
        steps();
    else
        hooks_.defer(steps);
}

// Names are matched exactly, and one without a branch is passed over silently. A field read by a
// get without a default is required: when it is missing or of the wrong kind, the rest of its
// branch is skipped.
void QueueCommands::Execute(const std::string& cmd, const pt::ptree& m) {
    if (cmd == "show main window") {
        if (!boss_key_hidden_) hooks_.activate_window();
    } else if (cmd == "PlayerStarted") {
        hooks_.close_transfer_toast();
    } else if (cmd == "OpenWiki") {
        const QString url = QString::fromStdString(m.get<std::string>("url"));
        hooks_.show_wiki(url);
    } else if (cmd == "PlaySound") {
        hooks_.play_sound(m.get<int>("type"));
    } else if (cmd == "StatusChanged") {
        const int status = m.get<int>("status");
        hooks_.set_game_status(status);
    } else if (cmd == "ShopQueue") {
        // The required fields are all read before the first hook is called, so an incomplete
        // message neither opens the modal nor sets account_queue_shown_.
        const int game_id = m.get<int>("game_id");
        const int wait_sec = m.get<int>("wait_sec");
        const int type = m.get<int>("type");
        const int wait_num = m.get<int>("wait_num");
        const int is_cdkey = m.get<int>("is_cdkey");
        // Missing or not a number, it counts as 0 and the command still runs.
        const int total_num = m.get_optional<int>("total_num").value_or(0);
        // The page gets one JSON text in single quotes. Only integers are filled in, so no value
        // can end the literal or bring in a new marker for a later arg(). Game 7, 30 seconds, type
        // 1, 4 waiting, no key and no total give
        // openWaitModal('{"gameId":7,"second":30,"type":1,"account_num":4,"isCdKey":0,"total_num":0}').
        const QString script = QString(R"(openWaitModal('{"gameId":%1,"second":%2,"type":%3,)"
                                       R"("account_num":%4,"isCdKey":%5,"total_num":%6}'))")
                                   .arg(game_id)
                                   .arg(wait_sec)
                                   .arg(type)
                                   .arg(wait_num)
                                   .arg(is_cdkey)
                                   .arg(total_num);
        zoru::LogFromPeer(zoru::debug, "{}", zoru::LogExcerpt(script));
        hooks_.show_maximized();
        hooks_.activate_window();
        hooks_.run_now(script);
        // Stays set for the life of this object, after an AccountQueueEnd too.
        account_queue_shown_ = true;
    } else if (cmd == "MemberStatusChanged") {
        const int type = m.get<int>("type");
        const QString uid = QString::fromStdString(m.get<std::string>("uid"));
        // The state travels as a JSON text in one string literal, whatever the user id holds.
        const QByteArray state =
            QJsonDocument(QJsonObject{{"type", type}, {"userId", uid}}).toJson(QJsonDocument::Compact);
        const QString script = Call("notifyMemberState", webshell::JsString(QString::fromUtf8(state)));
        zoru::LogFromPeer(zoru::debug, "{}", zoru::LogExcerpt(script));
        hooks_.run_now(script);
        // Other types reach the store page only.
        if (type == 1) hooks_.notify_activity(script);
    } else if (cmd == "notifyAddPlayTime") {
        hooks_.run_now("notifyAddPlayTime()");
        hooks_.notify_activity("notifyAddPlayTime()");
    } else if (cmd == "logIn") {
        QString value = QString::fromStdString(m.get<std::string>("value"));
        // Built and run before add_token, which takes the text by reference and may change it: the
        // store page gets the login data as it came. If add_token throws, the store page has been
        // told already and only the activity call is skipped.
        hooks_.run_now(Call("logIn", webshell::JsValue(value)));
        const QString with_token = hooks_.add_token(value);
        hooks_.notify_activity(Call("logIn", webshell::JsValue(with_token)));
    } else if (cmd == "quit") {
        zoru::Log(zoru::debug, "从托盘图标退出");
        hooks_.quit();
    } else if (cmd == "CancelQueue") {
        hooks_.cancel_queue();
    } else if (cmd == "OpenGameDetailInfo") {
        // A non-empty "arg" wins and travels as a string literal to urlCallback; otherwise "data"
        // is Base64 of a script that runs as it stands. Data that does not decode gives an empty
        // script, and the window is still shown.
        const QString arg = QString::fromStdString(m.get<std::string>("arg", ""));
        QString script;
        if (!arg.isEmpty()) {
            script = Call("urlCallback", webshell::JsString(arg));
        } else {
            const std::string data = m.get<std::string>("data", "");
            script = QString::fromStdString(zoru::Base64Decode(data).value_or(std::string()));
        }
        zoru::LogFromPeer(zoru::debug, "{}", zoru::LogExcerpt(script));
        RunOrDefer(script);
    } else if (cmd == "RunJavaScript") {
        const std::string data = m.get<std::string>("data", "");
        const QString script = QString::fromStdString(zoru::Base64Decode(data).value_or(std::string()));
        zoru::LogFromPeer(zoru::debug, "{}", zoru::LogExcerpt(script));
        RunOrDefer(script);
    } else if (cmd == "ZoruKeyPressed") {
        // The key does nothing here while a player holds the lock.
        if (hooks_.player_running()) return;
        zoru::LogFromPeer(zoru::debug, "call openLatestGame()");
        hooks_.run_now("openLatestGame();");
    } else if (cmd == "UpdateAccountQueueNumber") {
        const int number = m.get<int>("number");
        // Numbers that arrive before the first ShopQueue are dropped, as the page has no wait
        // modal from here to update.
        if (account_queue_shown_) hooks_.run_now(Call("notifyAccountQueueNum", number));
    } else if (cmd == "AccountQueueEnd") {
        if (account_queue_shown_) hooks_.run_now("notifyAccountQueueNum(0)");
    } else if (cmd == "GameDetailAndInvitation") {
        hooks_.run_now(Call("openGameDetail", m.get<int>("game_id")));
        hooks_.activate_window();
    } else if (cmd == "RemoveAllGame") {
        hooks_.run_queued("notifyRemoveAllGame();");
    } else if (cmd == "HideShadow") {
        hooks_.run_queued("hideShadow();");
    } else if (cmd == "KickOut") {
        // The stored account entries are deleted before the page is told to log out.
        const std::string file = zoru::GetUserDataFilePath();
        for (const char* key : {"userId", "userInfo", "phone", "nickname", "headUrl", "email"})
            zoru::DelIniKey("root", key, file);
        hooks_.run_now("logOut();");
    } else if (cmd == "force show main window") {
        hooks_.activate_window();
    } else if (cmd == "player closing") {
        // Once the player's process has ended, the session is over: a late report leaves it so.
        if (hooks_.player_process_running()) hooks_.set_game_status(5);
        // The request goes through the queue instead of raising the window directly, so it meets
        // the boss key check when it is read back. It is written before the optional fields are
        // read, so a malformed one cannot hold it up.
        hooks_.write_own_queue("show main window");
        // Optional, but one that is there must be of its kind.
        const bool first_frame =
            m.get_child_optional("firstFrameArrived") ? m.get<bool>("firstFrameArrived") : false;
        // The id matters only together with the first frame: true and 12 queue closeGame(12), true
        // without an id queues closeGame(0), and without a first frame nothing is queued.
        const int game_id = m.get_child_optional("gameId") ? m.get<int>("gameId") : 0;
        if (first_frame) hooks_.run_queued(Call("closeGame", game_id));
    } else if (cmd == "WebsocketMsg") {
        hooks_.run_queued(
            Call("websocketMsg", webshell::JsValue(QString::fromStdString(m.get<std::string>("data")))));
    } else if (cmd == "boos key") {
        // Each message flips the flag; the window itself is not touched here.
        boss_key_hidden_ = !boss_key_hidden_;
    } else if (cmd == "BuyGame") {
        hooks_.run_queued(Call("outsideBuyGame", m.get<int>("game_id")));
    }
}
