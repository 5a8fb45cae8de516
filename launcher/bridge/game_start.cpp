// Starting a game: the start information becomes the game-argument record, which goes to the
// player through a file and shared memory; then the player program starts.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <sstream>
#include <string_view>

#include "child_process.h"
#include "excerpt.h"
#include "log.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "msgbox.h"
#include "mutex.h"
#include "mychannel.h"
#include "player_state.h"
#include "secrets.h"
#include "text.h"

namespace {

namespace pt = boost::property_tree;

// The process signals hold shares of the process; once it is over, the shares go and the object
// is deleted from the event loop.
void ReleaseProcess(const std::shared_ptr<QProcess>& process) {
    QMetaObject::invokeMethod(
        qApp, [process] { QObject::disconnect(process.get(), nullptr, nullptr, nullptr); },
        Qt::QueuedConnection);
}

// The player and its web engine write to their standard streams for the whole session: what
// arrives is read at once, so it never piles up here, and a bounded excerpt goes to the log.
void DrainOutput(QProcess& process, QProcess::ProcessChannel channel) {
    static zoru::RepeatLimit limit;
    process.setReadChannel(channel);
    const QByteArray data = process.readAll();
    if (data.isEmpty()) return;
    if (const auto note = limit.Next())
        zoru::Log(zoru::debug, "player输出：{}{}",
                  zoru::LogExcerpt(std::string_view(data.constData(), data.size()), 256), *note);
}

}  // namespace

// One pass over the text: a token of any length costs time in proportion, never stack.
std::string StartInfoLogText(const QString& start_info) {
    static constexpr std::array<std::string_view, 3> kTokens = {"vr_token", "chuanqi_token", "cube_openid"};
    const std::string text = start_info.toStdString();
    // The index just past the closing quote of the string that opens at `at`, or npos.
    auto string_end = [&text](size_t at) {
        for (size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                return i + 1;
        }
        return std::string::npos;
    };
    auto skip_space = [&text](size_t at) {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
        return at;
    };
    std::string out;
    out.reserve(text.size());
    size_t done = 0;
    size_t at = text.find('"');
    while (at != std::string::npos) {
        const size_t end = string_end(at);
        if (end == std::string::npos) break;
        const std::string_view name(text.data() + at + 1, end - at - 2);
        size_t next = end;
        if (std::find(kTokens.begin(), kTokens.end(), name) != kTokens.end()) {
            const size_t colon = skip_space(end);
            if (colon < text.size() && text[colon] == ':') {
                const size_t value = skip_space(colon + 1);
                const bool quoted = value < text.size() && text[value] == '"';
                const size_t value_end = quoted ? string_end(value) : std::string::npos;
                if (quoted && value_end == std::string::npos) {  // cut off: hide the rest
                    out.append(text, done, value - done);
                    out += "\"***";
                    return out;
                }
                if (value_end != std::string::npos) {
                    out.append(text, done, value - done);
                    out += "\"***\"";
                    done = value_end;
                }
                next = value_end == std::string::npos ? colon + 1 : value_end;
            }
        }
        at = text.find('"', next);
    }
    out.append(text, done, std::string::npos);
    return out;
}

bool ParseStartInfo(const QString& start_info, zoru::GameArgumentsRecord& record, std::string& error) {
    zoru::ResetGameArguments(record);
    try {
        pt::ptree tree;
        zoru::ReadJsonTree(start_info.toStdString(), tree);
        zoru::RegisterPageSecretMembers(tree);  // the page's text

        const std::string session_id = tree.get<std::string>("session_id", "");
        const std::string uid = tree.get<std::string>("uid");
        const int account_type = tree.get<int>("account_type");
        const bool is_member = tree.get<bool>("is_member");
        const int duration = tree.get<int>("duration");
        const int game_id = tree.get<int>("game_id");
        const std::string package_name = tree.get<std::string>("package_name");
        // The service may also name these two keys "root" and "hang": read those when the usual
        // names are absent.
        const boost::optional<std::string> rooter_key = tree.get_optional<std::string>("rooter");
        const std::string rooter = rooter_key ? *rooter_key : tree.get<std::string>("root");
        const int orientation = tree.get<int>("orientation");
        const int screen_res = tree.get<int>("screen_res");
        const bool archive = tree.get<bool>("archive");
        const std::string vr_uid = tree.get<std::string>("vr_uid", "");
        const std::string vr_token = tree.get<std::string>("vr_token", "");
        const std::string start_pic = tree.get<std::string>("start_pic", "");
        const std::string defaultkey_script = tree.get<std::string>("defaultkey_scripturl", "");
        const boost::optional<int> downloadable = tree.get_optional<int>("downloadable");
        std::ostringstream gamepad;
        // The writer refuses a plain value that is not empty.
        pt::write_json(gamepad, tree.get_child("gamepad_pic"), true);
        zoru::LogFromPage(zoru::debug, "gamepad_pic {}", zoru::LogExcerpt(gamepad.str()));
        const std::string game_name = tree.get<std::string>("game_name", "");
        const std::string game_pic_url = tree.get<std::string>("game_pic_url", "");
        std::string background = tree.get<std::string>("background", "");
        if (background.rfind("../", 0) == 0) background.erase(0, 3);
        const int trial_vip_received = tree.get<int>("trial_vip_received", 0);
        const std::string chuanqi_token = tree.get<std::string>("chuanqi_token", "");
        const std::string wiki_code = tree.get<std::string>("wiki_code", "");
        const int show_video_latency = tree.get<int>("show_video_latency", 0);
        const bool local_mouse = tree.get<int>("local_mouse", 0) != 0;
        const bool hangup = tree.get<bool>(tree.get_child_optional("hangup") ? "hangup" : "hang", false);
        const int transfer_origin = tree.get<int>("transfer_origin", 0);
        const std::string gid = tree.get<std::string>("gid", "0");
        const bool self_login = tree.get<bool>("self_login", false);
        const std::string cubeid = tree.get<std::string>("cubeid", "");
        const std::string cube_openid = tree.get<std::string>("cube_openid", "");

        zoru::SetRecordText(record.session_id, session_id);
        zoru::SetRecordText(record.uid, uid);
        record.account_type = account_type;
        record.is_member = is_member;
        record.duration = duration;
        record.game_id = game_id;
        zoru::SetRecordText(record.package_name, package_name);
        zoru::SetRecordText(record.rooter, rooter);
        record.orientation = orientation;
        record.screen_res = screen_res;
        record.archive = archive;
        zoru::SetRecordText(record.vr_uid, vr_uid);
        zoru::SetRecordText(record.vr_token, vr_token);
        zoru::SetRecordText(record.start_pic, start_pic);
        zoru::SetRecordText(record.defaultkey_script, defaultkey_script);
        record.downloadable = downloadable && *downloadable == 1;
        zoru::SetRecordText(record.gamepad_pic, gamepad.str());
        zoru::SetRecordText(record.game_name, game_name);
        zoru::SetRecordText(record.game_pic_url, game_pic_url);
        zoru::SetRecordText(record.queue_bg, background);
        record.trial_vip_received = trial_vip_received;
        zoru::SetRecordText(record.chuanqi_token, chuanqi_token);
        zoru::SetRecordText(record.novice_wiki_code, wiki_code);
        record.show_video_latency = show_video_latency;
        record.local_mouse = local_mouse;
        record.afk_mode = hangup && transfer_origin == 0;
        record.transfer_origin = transfer_origin;
        zoru::SetRecordText(record.gid, gid);
        record.self_login = self_login;
        zoru::SetRecordText(record.cubeid, cubeid);
        zoru::SetRecordText(record.cube_openid, cube_openid);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        zoru::ResetGameArguments(record);
        return false;
    }
}

QString BundleExecutable(const QString& bundle) {
    const QString name = QFileInfo(QDir::cleanPath(bundle)).completeBaseName();
    return QDir::cleanPath(bundle) + "/Contents/MacOS/" + name;
}

QString PlayerProgram() {
    if (!MyChannel::player_program_override.isEmpty()) return MyChannel::player_program_override;
    // The executable lies in Contents/MacOS; the player's bundle in Contents/PlugIns.
    const QString contents = QFileInfo(QCoreApplication::applicationFilePath()).dir().absolutePath() + "/..";
    return BundleExecutable(QDir::cleanPath(contents + "/PlugIns/Nubiplayer.app"));
}

QString MyChannel::start_game2(QString start_info, QString /*full_start_info*/) {
    zoru::LogFromPage(zoru::debug, "start_game2: {}", zoru::LogExcerpt(StartInfoLogText(start_info)));
    if (g_main_window) {
        // The start's later steps come first, so that nothing of the session waits for them.
        g_main_window->FinishStart();
        g_main_window->SetTransferToast();
    }
    kept_start_info = start_info;

    zoru::GameArgumentsRecord record;
    std::string error;
    if (!ParseStartInfo(start_info, record, error)) {
        zoru::LogFromPage(zoru::error, "参数错误：{}", error);
        if (g_main_window) g_main_window->CloseTransferToast();
        // Not waited for: the store page's other bridge calls go on while the box shows.
        return ShowPageNotice("参数错误！");
    }

    // A running player holds its lock for its whole life; one this launcher has just started may
    // not hold it yet.
    bool busy = PlayerProcessRunning();
    if (!busy) {
        try {
            zoru::SystemMutex lock(zoru::kPlayerLock);
            if (lock.try_lock()) {
                lock.unlock();
            } else {
                busy = true;
            }
        } catch (const zoru::SystemMutexException& e) {
            // Without the lock nobody can tell whether a player runs: start none.
            zoru::LogFromPage(zoru::error, "start_game2: 错误！{}", std::string(e.what()));
            if (g_main_window) g_main_window->CloseTransferToast();
            return ShowPageNotice("启动游戏失败！");
        }
    }
    if (busy) {
        if (g_main_window) g_main_window->CloseTransferToast();
        pt::ptree command;
        command.put("cmd", "active_window");
        zoru::WriteGameMQ(command);
        return {};
    }

    zoru::LogFromPage(zoru::debug, "启动参数：{}", zoru::GameArgumentsLogText(record));
    zoru::WriteGameArgumentsFile(zoru::GameArgumentsFilePath(), record);
    zoru::WriteGameArgumentsShm(record);

    const int game_id = record.game_id;
    g_playing_game = game_id;
    g_game_status = zoru::GAME_STATUS_PLAYER_STARTED;
    if (g_main_window) g_main_window->CloseTransferToast();

    std::shared_ptr<QProcess> process(new QProcess, [](QProcess* p) { p->deleteLater(); });
    process->setProgram(PlayerProgram());
    process->setArguments({"-p"});
    zoru::KeepOnlyStandardDescriptors(*process);
    QProcess* raw = process.get();
    connect(raw, &QProcess::errorOccurred, this,
            [this, process](QProcess::ProcessError error) { OnGameError(process, error); });
    connect(raw, &QProcess::started, this, &MyChannel::OnNubiloStarted);
    // Drained as long as the process lives, whatever becomes of this bridge.
    connect(raw, &QProcess::readyReadStandardOutput, raw,
            [raw] { DrainOutput(*raw, QProcess::StandardOutput); });
    connect(raw, &QProcess::readyReadStandardError, raw,
            [raw] { DrainOutput(*raw, QProcess::StandardError); });
    connect(raw, &QProcess::finished, this, [this, process, game_id](int code, QProcess::ExitStatus status) {
        OnGameFinished(process, code, status, game_id, false);
        ReleaseProcess(process);
    });
    g_player_process = process;

    process->start(QIODevice::ReadWrite);
    if (process->waitForStarted(-1)) {
        QueryPopupStatFromServer(game_id);
        return {};
    }
    zoru::LogFromPage(zoru::error, "启动player失败！");
    // No finish signal follows a failed start: the session ends here, for the page too.
    g_player_process.reset();
    if (g_playing_game == game_id) {
        g_playing_game = 0;
        g_game_status = zoru::GAME_STATUS_NONE;
    }
    if (g_main_window) g_main_window->RunJavaScript(QString("gameClosedTotally(%1)").arg(game_id));
    ReleaseProcess(process);
    return {};
}

QString MyChannel::ShowPageNotice(const QString& text) {
    webshell::OpeningClaim claim = ClaimForPage(webshell::Opening::Window, "提示框");
    if (!claim) return webshell::kRefusedAnswer;
    webshell::HoldClaimWith(ShowNotice(text), std::move(claim));
    return {};
}
