#include "userdata.h"

#include <QSettings>
#include <QString>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <sstream>

#include "config.h"
#include "log.h"
#include "safeopen.h"
#include "secrets.h"
#include "text.h"
#include "toolparam.h"

namespace zoru {

namespace {

std::string Xor(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ kUserDataScrambleByte);
    return bytes;
}

// The plain user-information record, without line breaks at its end; no value when the entry is
// missing, empty or not Base64.
std::optional<std::string> ReadRecord() {
    const std::string stored = GetIniStr("root/userInfo", "", GetUserDataFilePath());
    if (stored.empty()) return std::nullopt;
    std::optional<std::string> plain = UnscrambleUserData(stored);
    if (!plain) return std::nullopt;
    while (!plain->empty() && (plain->back() == '\r' || plain->back() == '\n')) plain->pop_back();
    return plain;
}

// Parses the record; no value (and an error line) when it is not JSON.
std::optional<boost::property_tree::ptree> ParseRecord(const std::string& text) {
    try {
        boost::property_tree::ptree tree;
        zoru::ReadJsonTree(text, tree);
        RegisterRecordSecretMembers(tree);
        return tree;
    } catch (const std::exception& e) {
        Log(error, "GetUid: parse userId exception! {}", e.what());
        return std::nullopt;
    }
}

// What a page stores is the page's: the login record's secret members are held while it is the
// record, any other value stored under a secret's name among the pages' values.
void RegisterStoredValue(const std::string& key, const std::string& value) {
    if (key == "userInfo") {
        RegisterRecordSecretMembers(value);
    } else if (IsSecretName(key)) {
        RegisterPageSecret(value);
    }
}

}  // namespace

std::string GetUid() {
    if (std::string id = GetToolParamterUid(); !id.empty()) return id;
    // Asked by every queue poll and report: the record is parsed again only when the file's bytes
    // differ from the last ones parsed.
    static std::mutex mutex;
    static std::optional<std::string> bytes_seen;
    static std::string id_seen;
    std::optional<std::string> bytes;
    if (std::string read; ReadRegularFile(GetUserDataFilePath(), read, 1 << 20)) bytes = std::move(read);
    const std::lock_guard<std::mutex> lock(mutex);
    if (bytes && bytes == bytes_seen) return id_seen;
    std::string id = "0";
    if (const std::optional<std::string> record = ReadRecord())
        if (const auto tree = ParseRecord(*record)) id = tree->get<std::string>("userId", "0");
    if (id.empty()) id = "0";
    bytes_seen = std::move(bytes);
    id_seen = id;
    return id;
}

UserInfo GetUserInfo() {
    UserInfo info;
    const std::optional<std::string> record = ReadRecord();
    if (!record) return info;
    if (const auto tree = ParseRecord(*record)) {
        info.userId = tree->get<std::string>("userId", "0");
        info.nickname = tree->get<std::string>("nickname", "");
        info.headUrl = tree->get<std::string>("headUrl", "");
        info.phone = tree->get<std::string>("phone", "");
        info.email = tree->get<std::string>("email", "");
    }
    if (std::string id = GetToolParamterUid(); !id.empty()) info.userId = std::move(id);
    if (info.userId.empty()) info.userId = "0";
    return info;
}

std::string ScrambleUserData(const std::string& plain) {
    return Base64Encode(Xor(plain)).value_or(std::string());
}

std::optional<std::string> UnscrambleUserData(const std::string& stored) {
    std::optional<std::string> bytes = Base64Decode(stored);
    if (!bytes) return std::nullopt;
    return Xor(std::move(*bytes));
}

std::string UnscrambleUserDataLenient(const std::string& stored) {
    std::string kept;
    for (const char c : stored) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
            c == '/' || c == '=')
            kept += c;
    }
    if (kept.size() % 4 == 1) kept.pop_back();
    return Xor(Base64Decode(kept).value_or(std::string()));
}

void SetUserData(const std::string& key, const std::string& value) {
    const std::string path = GetUserDataFilePath();
    // Owner-only from the start: the file holds who is logged in.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    RegisterStoredValue(key, value);
    WriteSetting(QString::fromStdString(path), QString::fromStdString("root/" + key),
                 QString::fromStdString(ScrambleUserData(value)));
}

std::string GetUserData(const std::string& key, bool lenient) {
    QSettings settings(QString::fromStdString(GetUserDataFilePath()), QSettings::IniFormat);
    const std::string stored = settings.value(QString::fromStdString("root/" + key)).toString().toStdString();
    if (stored.empty()) return {};
    std::string value =
        lenient ? UnscrambleUserDataLenient(stored) : UnscrambleUserData(stored).value_or(std::string());
    RegisterStoredValue(key, value);
    return value;
}

}  // namespace zoru
