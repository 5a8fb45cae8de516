/*
 * Asks the service for tokens and switch values, sends speed reports, and offers a few independent
 * file and timing helpers. Token and switch calls have their reply in hand when DL_Request
 * returns: a failed request is logged and reported mildly, while a reply that cannot be used
 * throws to the caller. Speed reports are handed over with callbacks instead, and their outcome
 * only reaches the log.
 */
#include "service_calls.h"

#include "download.h"
#include "log.h"
#include "report.h"
#include "secrets.h"
#include "sysinfo.h"
#include "text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace pt = boost::property_tree;

namespace service {

namespace {

// Parse errors pass through, which lets callers tell a bad reply from a failed request.
pt::ptree ParseTree(const std::string& text) {
    pt::ptree tree;
    zoru::ReadJsonTree(text, tree);
    return tree;
}

// The switch's reply, or nothing after a failed request.
std::optional<pt::ptree> AskSwitch(const std::string& key) {
    pt::ptree body;
    body.put("switchCode", key);
    std::string reply;
    if (!DL_Request(DL_ApiPost("/game/getSwitchStatus", zoru::PtreeToString(body), 5), reply)) {
        zoru::Log(zoru::error, "调用/game/getSwitchStatus接口失败！{}，{}", key, reply);
        return std::nullopt;
    }
    return ParseTree(reply);
}

}  // namespace

QString AddTokenToJson(QString& json) {
    std::string reply;
    if (!DL_Request(DL_ApiPost("/user/getUserToken", "", 5), reply)) {
        zoru::Log(zoru::error, "调用/user/getUserToken接口失败！{}", reply);
        return json;
    }
    const pt::ptree answer = ParseTree(reply);
    // The user's token is held apart: no other member of this or a later reply pushes it out.
    zoru::RegisterSecretMembers(answer, {{"resultData.token", zoru::NamedSecret::UserToken}});
    const std::string token = answer.get<std::string>("resultData.token");
    // Both the missing token above and login data that does not parse throw before json is
    // assigned, so the caller's text is then still the old one.
    pt::ptree login = ParseTree(json.toUtf8().toStdString());
    // Replaces a token the login data already has instead of adding a second. The tree keeps no
    // value types, so {"id":7} with token abc comes out as {"id":"7","token":"abc"}.
    login.put("token", token);
    std::ostringstream out;
    pt::write_json(out, login, false);
    json = QString::fromStdString(out.str());
    // The text carries the token, which the log must not.
    pt::ptree logged = login;
    logged.put("token", "***");
    std::ostringstream shown;
    pt::write_json(shown, logged, false);
    zoru::Log(zoru::debug, "{} {}", "AddTokenToJson", shown.str());
    return json;
}

std::string SpeedReportBody(int velocity_type, int game_id, const std::string& invitation_code,
                            int average_speed, int latency, double loss_rate) {
    const zoru::SystemInfo* info = zoru::GetSystemInfo();
    pt::ptree body;
    body.put("velocityType", velocity_type);
    body.put("invitationCode", invitation_code);
    // Everything but a known network type of 1 is sent as "2", missing system information
    // included.
    body.put("networkType", info && info->network_type == 1 ? "1" : "2");
    // Whole-number division: 1310720 gives 10, and anything below 131072 gives 0.
    body.put("bandwidth", average_speed / 131072);
    // The rate is a fraction of 1 and the decimals are cut, not rounded: 0.025 becomes 2.
    body.put("packetLossRate", static_cast<int>(loss_rate * 100));
    body.put("networkDelay", latency);
    body.put("averageSpeed", average_speed);
    body.put("gameId", game_id);
    std::ostringstream out;
    pt::write_json(out, body, true);
    return out.str();
}

void ReportSpeed(int velocity_type, const std::string&, int game_id, const std::string& invitation_code,
                 const std::string&, int average_speed, int latency, double loss_rate,
                 std::shared_ptr<const void> place) {
    zoru::Log(zoru::debug, "上报测速结果");
    std::string body =
        SpeedReportBody(velocity_type, game_id, invitation_code, average_speed, latency, loss_rate);
    // Logged here because the request below takes the text over by move.
    zoru::Log(zoru::debug, body);
    DownloadRequest request = DL_ApiPost("/user/userSpeedUpload", std::move(body), kSpeedReportTimeout);
    // The callbacks capture nothing, so they can run after this function has returned.
    request.on_success = [](std::string reply) {
        zoru::LogReply(zoru::debug, "上报测速结果应答：{}", reply);
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::debug, "上报测速结果失败！{}", error); };
    // Every speed report follows what a page started: a speed test's holds the test's place, a
    // download's is one of the pages' bounded reports.
    if (place)
        DL_PageReport(std::move(request), std::move(place));
    else
        DL_PageReport(std::move(request), "测速结果");
}

bool GetServiceIntVar(const std::string& key, int& value) {
    const std::optional<pt::ptree> reply = AskSwitch(key);
    if (!reply) return false;
    // A value that is not a whole number throws before the assignment, so the caller's variable
    // keeps its content.
    value = reply->get<int>("resultData.value");
    return true;
}

bool GetServiceStringVar(const std::string& key, std::string& value) {
    const std::optional<pt::ptree> reply = AskSwitch(key);
    if (!reply) return false;
    value = reply->get<std::string>("resultData.value");
    return true;
}

QByteArray GetFileMd5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "file open error.";
        return {};
    }
    // The opening size sets how much is hashed: 10000 bytes are read as 4096, 4096 and 1808, and
    // bytes appended meanwhile are left out. An empty file skips the loop and still gets a 16-byte
    // digest, unlike a failure.
    const qint64 size = file.size();
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 done = 0;
    while (done < size) {
        const QByteArray chunk = file.read(std::min<qint64>(4096, size - done));
        // A file that shrank while it was read has no digest of its opening size.
        if (chunk.isEmpty()) return {};
        hash.addData(chunk);
        done += chunk.size();
    }
    return hash.result();
}

bool DeleteDirectory(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo folder(path);
    if (!folder.isDir()) return true;
    QDir dir(path);
    // Hidden entries are not listed; one that is there keeps the folder from being removed, and
    // the result is false.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Results of single removals are not checked: rmdir fails on a folder that still holds
    // something, so a leftover at any depth shows in the final result.
    for (const QFileInfo& entry : entries) {
        // isDir() is also true for a link to a folder; without the second test the link's target
        // would be emptied.
        if (entry.isDir() && !entry.isSymLink())
            DeleteDirectory(entry.absoluteFilePath());
        else
            dir.remove(entry.fileName());
    }
    // Only this folder: its parents are not ours to remove, even when left empty.
    return QDir().rmdir(dir.absolutePath());
}

// Slots and user input run during the wait, so callers must expect state to have changed
// afterwards. A negative time counts as 0.
void Sleep(int ms) {
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

// Each click starts the 2 s anew: clicks at 0, 1.5 and 3 s count to 3, and the count falls to 0 at
// 5 s.
void ClickCounter::Click() {
    ++count_;
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
    }
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        count_ = 0;
        // The timer is still emitting its signal here, so its deletion is left to the event loop.
        // The pointer is cleared so that the next click does not touch the old timer.
        timer_->deleteLater();
        timer_ = nullptr;
    });
    timer_->start(2000);
}

}  // namespace service
