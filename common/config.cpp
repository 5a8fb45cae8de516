#include "config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "log.h"
#include "toolparam.h"
#include "writefail.h"

namespace zoru {

namespace {

std::string Join(const std::string& a, const std::string& b) {
    return a + "/" + b;
}

QString MainIniOr(const std::string& file) {
    return file.empty() ? QString::fromStdString(GetConfigFilePath()) : QString::fromStdString(file);
}

// Plain accessors: the first two "/"-separated parts are section and name, the rest is dropped.
QString PlainKey(const std::string& key) {
    const QString k = QString::fromStdString(key);
    if (!k.contains('/')) return k;
    const QStringList parts = k.split('/');
    return QString("%1/%2").arg(parts[0], parts[1]);
}

// Private accessors: "General/name" (any case, two parts) is the plain name in [General].
QString PrivateKey(const std::string& key) {
    const QString k = QString::fromStdString(key);
    if (k.startsWith("General/", Qt::CaseInsensitive) && k.split('/').size() <= 2) return k.mid(8);
    return k;
}

QString ReadText(const QString& file, const QString& key, const QVariant& fallback) {
    QSettings settings(file, QSettings::IniFormat);
    return settings.value(key, fallback).toString();
}

// A folder's path with every link resolved; its clean absolute path while it does not exist.
QString Resolved(const QString& path) {
    const QFileInfo info(QDir().absoluteFilePath(path));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Deletes a folder tree; refuses the root, the home folder, the data folder and their ancestors,
// however the name reaches them. A link is removed as a link: what it points to is never emptied
// (inside the tree the removal does not follow links either).
void RemoveTree(const QString& path) {
    const QFileInfo named(QDir().absoluteFilePath(path));
    if (named.isSymLink()) {
        QFile::remove(named.absoluteFilePath());
        return;
    }
    const QString target = Resolved(path);
    for (const QString& kept : {QDir::rootPath(), QDir::homePath(), QString::fromStdString(GetDataPath())}) {
        const QString k = Resolved(kept);
        if (target == k || k.startsWith(target + "/") || target == "/") {
            Log(warning, "拒绝删除目录：{}", target.toStdString());
            return;
        }
    }
    QDir(target).removeRecursively();
}

// The entry `key` and every entry below it, as the settings layer names them.
QStringList EntriesAt(const QSettings& settings, const QString& key) {
    const QString normal = key.split('/', Qt::SkipEmptyParts).join('/');
    QStringList entries;
    for (const QString& entry : settings.allKeys())
        if (normal.isEmpty() || entry == normal || entry.startsWith(normal + "/")) entries << entry;
    return entries;
}

// Makes sure a change reached the disk; otherwise puts the old entries back, so that what the disk
// did not take does not read back as done for the rest of the run, and reports the failure.
bool Commit(QSettings& settings, const QString& file, const QMap<QString, QVariant>& old,
            const QStringList& changed) {
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    for (const QString& entry : changed) {
        if (old.contains(entry))
            settings.setValue(entry, old.value(entry));
        else
            settings.remove(entry);
    }
    const bool writable = QFileInfo(QFileInfo(file).absolutePath()).isWritable();
    ReportWriteFailure(file.toStdString(), writable ? "写入文件失败（磁盘已满？）" : "文件夹不可写");
    return false;
}

}  // namespace

bool WriteSetting(const QString& file, const QString& key, const QVariant& value) {
    QSettings settings(file, QSettings::IniFormat);
    QMap<QString, QVariant> old;
    if (settings.contains(key)) old.insert(key, settings.value(key));
    settings.setValue(key, value);
    return Commit(settings, file, old, {key});
}

bool RemoveSetting(const QString& file, const QString& key) {
    QSettings settings(file, QSettings::IniFormat);
    const QStringList entries = EntriesAt(settings, key);
    if (entries.isEmpty()) return true;  // nothing to write
    QMap<QString, QVariant> old;
    for (const QString& entry : entries) old.insert(entry, settings.value(entry));
    settings.remove(key);
    return Commit(settings, file, old, entries);
}

std::string DataPathText() {
    // Asked for every log line: the home folder's name is worked out again only when HOME changed,
    // which is all Qt's home location reads.
    static std::mutex mutex;
    static std::string home_seen;
    static std::string kept;
    // Read under Qt's environment lock, which every write of the programs' environment takes too.
    const std::string home_now = qgetenv("HOME").toStdString();
    const std::lock_guard<std::mutex> lock(mutex);
    if (kept.empty() || home_now != home_seen) {
        const QString home_folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        kept = Join(home_folder.toStdString(), ".RudoRezu");
        home_seen = home_now;
    }
    return kept;
}

std::string GetDataPath() {
    const std::string path = DataPathText();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return path;
    // Owner-only: the folder holds user data and tokens.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) Log(warning, "创建.RudoRezu失败");
    return path;
}

std::string GetConfigFilePath() {
    const std::string path = Join(GetDataPath(), "Nubilo.ini");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            Log(warning, "创建Nubilo.ini失败");
        else
            ::close(fd);
    }
    return path;
}

QString GetConfigFilePath2() {
    return QString::fromStdString(GetConfigFilePath());
}

std::string GetUserDataFilePath() {
    return Join(GetDataPath(), "user.dat");
}

std::string GetDbPath() {
    return Join(GetDataPath(), "data.db");
}

std::string GetIniStr(std::string key, std::string default_value, std::string file) {
    return ReadText(MainIniOr(file), PlainKey(key), QString::fromStdString(default_value)).toStdString();
}

int GetIniInt(std::string key, int default_value, std::string file) {
    return ReadText(MainIniOr(file), PlainKey(key), default_value).toInt();
}

float GetIniFloat(std::string key, float default_value, std::string file) {
    return ReadText(MainIniOr(file), PlainKey(key), default_value).toFloat();
}

void SetIniStr(std::string key, std::string value, std::string file) {
    WriteSetting(MainIniOr(file), PlainKey(key), QString::fromStdString(value));
}

void SetIniInt(std::string key, int value, std::string file) {
    WriteSetting(MainIniOr(file), PlainKey(key), value);
}

void SetIniFloat(std::string key, float value, std::string file) {
    // The shortest text that reads back as the same float ("0.1", not the double's digits).
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    WriteSetting(MainIniOr(file), PlainKey(key), QString::fromLatin1(text, end - text));
}

void DelIniKey(const std::string& section, const std::string& key, const std::string& file) {
    if (section.empty()) return;
    RemoveSetting(MainIniOr(file),
                  QString("%1/%2").arg(QString::fromStdString(section), QString::fromStdString(key)));
}

int GetPrivateIniInt(std::string key, int default_value) {
    return ReadText(GetConfigFilePath2(), PrivateKey(key), default_value).toInt();
}

std::string GetPrivateIniStr(std::string key, std::string default_value) {
    return ReadText(GetConfigFilePath2(), PrivateKey(key), QString::fromStdString(default_value))
        .toStdString();
}

float GetPrivateIniFloat(std::string key, float default_value) {
    return ReadText(GetConfigFilePath2(), PrivateKey(key), default_value).toFloat();
}

void SetPrivateIniInt(std::string key, int value) {
    WriteSetting(GetConfigFilePath2(), PrivateKey(key), value);
}

void SetPrivateIniStr(std::string key, std::string value) {
    WriteSetting(GetConfigFilePath2(), PrivateKey(key), QString::fromStdString(value));
}

void ChangeCurrentDirectory(const char* dir) {
    if (dir)
        QDir::setCurrent(QString::fromLocal8Bit(dir));
    else
        QDir::setCurrent(QString::fromStdString(GetDataPath()));
}

const char* AddPathUtf8(char* path, size_t size) {
    if (!path || size == 0) return path;
    const QString relative = QString::fromUtf8(path, static_cast<qsizetype>(::strnlen(path, size)));
    const QByteArray joined = QDir(QCoreApplication::applicationDirPath()).filePath(relative).toUtf8();
    if (static_cast<size_t>(joined.size()) + 1 > size) {
        Log(warning, "路径过长：{}", joined.toStdString());
        return path;
    }
    std::memcpy(path, joined.constData(), static_cast<size_t>(joined.size()) + 1);
    return path;
}

QString repair_program_override;

QString LauncherFolder(const QString& program_folder) {
    const QString folder = QDir::cleanPath(QDir(program_folder).absolutePath());
    // <launcher>.app/Contents/PlugIns/<player>.app/Contents/MacOS
    const QStringList parts = folder.split('/');
    const qsizetype n = parts.size();
    if (n >= 7 && parts[n - 1] == "MacOS" && parts[n - 2] == "Contents" && parts[n - 3].endsWith(".app") &&
        parts[n - 4] == "PlugIns" && parts[n - 5] == "Contents" && parts[n - 6].endsWith(".app"))
        return QDir::cleanPath(folder + "/../../../../MacOS");
    return folder;
}

QString GetRepairProgramPath() {
    if (!repair_program_override.isEmpty()) return repair_program_override;
    return LauncherFolder(QCoreApplication::applicationDirPath()) + "/Repair.exe";
}

void RemoveGames() {
    ChangeCurrentDirectory(nullptr);
    const std::string game_path = GetPrivateIniStr("game_path", "");
    if (game_path.empty()) return;
    RemoveTree(QString::fromStdString(game_path));
    QDir().mkpath(QString::fromStdString(game_path));
}

void TightenDataFolder() {
    const std::string data = GetDataPath();
    struct Entry {
        std::string path;
        mode_t mode;
    };
    const Entry entries[] = {
        {data, 0700},
        {Join(data, "log"), 0700},
        {Join(data, "cache"), 0700},
        {Join(data, "temp"), 0700},
        {GetConfigFilePath(), 0600},
        {GetUserDataFilePath(), 0600},
        {GetDbPath(), 0600},
        {Join(data, "game_info.dat"), 0600},
    };
    const uid_t self = ::geteuid();
    for (const Entry& entry : entries) {
        struct stat st {};
        // Links are not followed, and what another user owns is not ours to change.
        if (::lstat(entry.path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != self) continue;
        const mode_t now = st.st_mode & 07777;
        if ((now & ~entry.mode) == 0) continue;
        char modes[32];
        std::snprintf(modes, sizeof modes, "%04o -> %04o", static_cast<unsigned>(now),
                      static_cast<unsigned>(now & entry.mode));
        if (::chmod(entry.path.c_str(), now & entry.mode) == 0)
            Log(info, "权限已收紧：{}，{}", entry.path, std::string(modes));
        else
            Log(warning, "无法收紧权限：{}，{}", entry.path, std::string(std::strerror(errno)));
    }
}

void CleanCache() {
    ChangeCurrentDirectory(nullptr);
    const QStringList folders{"log", "cache", "temp", "dump"};
    for (const QString& folder : folders) QDir(folder).removeRecursively();
    for (const QString& folder : folders) QDir().mkdir(folder);
}

void CleanData() {
    ChangeCurrentDirectory(nullptr);
    RemoveTree(QString::fromStdString(GetPrivateIniStr("game_path", "game")));
    const QStringList folders{"log", "cache", "temp", "dump", "ipc"};
    for (const QString& folder : folders) QDir(folder).removeRecursively();
    for (const QString& folder : folders) QDir().mkdir(folder);
    std::error_code ec;
    std::filesystem::remove(GetConfigFilePath(), ec);
    if (ec) throw std::filesystem::filesystem_error("删除Nubilo.ini失败", ec);
    SetPrivateIniStr("version", GetStringVersion());
}

QString CustomWebUiFolder() {
    const QString folder = QString::fromStdString(GetDataPath()) + "/webui";
    struct stat st {};
    if (::stat(folder.toLocal8Bit().constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return {};
    return QFileInfo(folder + "/index.html").isFile() ? folder : QString();
}

void AdjustUrl(QString& url) {
    if (url.startsWith("http") || url.startsWith("chrome:") || url.startsWith("about:")) return;
    const QString app_dir = QCoreApplication::applicationDirPath();
    if (url.startsWith("file:///" + app_dir)) return;
    // An address already in the data folder's web UI stays: the wiki's address is adjusted by its
    // caller and again by the dialog.
    const QString custom_webui = CustomWebUiFolder();
    if (!custom_webui.isEmpty() && url.startsWith("file:///" + custom_webui + "/")) return;
    if (url.startsWith("file://")) url.remove(0, 7);
    if (!url.startsWith('/')) url.prepend('/');
    if (!custom_webui.isEmpty()) {
        url.remove("../../../../MacOS/");
        url.prepend("file:///" + QString::fromStdString(GetDataPath()));
        Log(warning, "警告！正在使用自定义webui: {}", url.toStdString());
        return;
    }
    url.prepend("file:///" + app_dir);
}

QString AdjustUrlCopy(const QString& url) {
    QString copy = url;
    AdjustUrl(copy);
    return copy;
}

}  // namespace zoru
