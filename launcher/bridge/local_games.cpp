// Local games: the program the user picks for the store page's list, the scan of a folder tree for
// links to programs, and the folder downloaded games go to.
#include "local_games.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <exception>
#include <set>

#include "config.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "mychannel.h"
#include "text.h"
#include "trust.h"

namespace {

namespace pt = boost::property_tree;

void Refuse(const QString& text) {
    MsgBox box(text, nullptr);
    box.SetCustomButton("确定", "");
    box.exec();
}

// Scans one folder; `ancestors` holds the canonical paths of the folders being scanned further up,
// so a link back to one of them ends the descent instead of recursing without end.
void ScanFolder(std::map<std::string, pt::ptree>& games, int& counter, const QString& folder,
                std::set<QString>& ancestors) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty() && ancestors.count(canonical)) return;

    // The folder reaches the page as a string literal, whatever it holds.
    if (g_main_window)
        g_main_window->RunJavaScript(QString("scanLocalAddress(%1);").arg(webshell::JsString(folder)));
    // One per folder of a scan a page asked for.
    zoru::LogFromPage(zoru::debug, "{}", zoru::LogExcerpt(folder));

    QDir dir(folder);
    if (!dir.exists()) return;
    if (!canonical.isEmpty()) ancestors.insert(canonical);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile()) {
            ScanFolder(games, counter, entry.absoluteFilePath(), ancestors);
            continue;
        }
        if (!entry.isSymLink() || !entry.canonicalFilePath().endsWith(".exe", Qt::CaseInsensitive)) continue;
        pt::ptree record;
        record.put("id", counter++);
        record.put("gameId", 0);
        record.put("gameIcon", "");
        record.put("gameName", entry.baseName().toStdString());
        record.put("startPath", entry.absoluteFilePath().toStdString());
        games[entry.absoluteFilePath().toStdString()] = record;
    }
    if (!canonical.isEmpty()) ancestors.erase(canonical);
}

}  // namespace

namespace local_games {

bool IsInsideFolder(const QString& file, const QString& folder) {
    const QStringList file_parts = QDir::fromNativeSeparators(file).split('/', Qt::SkipEmptyParts);
    const QStringList folder_parts = QDir::fromNativeSeparators(folder).split('/', Qt::SkipEmptyParts);
    if (folder_parts.size() > file_parts.size()) return false;
    for (qsizetype i = 0; i < folder_parts.size(); ++i) {
        if (folder_parts[i] != file_parts[i]) return false;
    }
    return true;
}

std::string PickedGameRecord(const QString& path) {
    pt::ptree record;
    record.put("gameName", QFileInfo(path).completeBaseName().toStdString());
    record.put("startPath", path.toStdString());
    record.put("gameIcon", "");
    return zoru::PtreeToString(record);
}

QString DownloadGamePath() {
    char buffer[4096] = "game";
    const std::string fallback = zoru::AddPathUtf8(buffer, sizeof(buffer));
    const std::string path = zoru::GetIniStr("game_path", fallback, "");
    return QString::fromStdString(path.empty() ? fallback : path);
}

}  // namespace local_games

void ScanGames(std::map<std::string, pt::ptree>& games, int& counter, QString folder) {
    std::set<QString> ancestors;
    ScanFolder(games, counter, folder, ancestors);
}

QString MyChannel::get_open_filename(QString caption, QString filter) {
    // The pick is the call's answer, so the dialog runs inside the call: the page's one window, or
    // each next call's dialog would run inside the one before.
    const webshell::OpeningClaim claim = ClaimForPage(webshell::Opening::Window, "get_open_filename");
    if (!claim) return QString();
    try {
        const QString path = QFileDialog::getOpenFileName(g_main_window, caption, QString(), filter);
        if (path.isEmpty()) return QString();
        if (QFileInfo(path).suffix().compare("url", Qt::CaseInsensitive) == 0) {
            Refuse("已忽略网站链接。");
            return QString();
        }
        if (local_games::IsInsideFolder(path, QCoreApplication::applicationDirPath())) {
            Refuse("不能添加本程序文件夹内的程序！");
            return QString();
        }
        return QString::fromStdString(local_games::PickedGameRecord(path));
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "get_open_filename: {}", e.what());
        return QString();
    }
}

QString MyChannel::get_download_game_path() {
    return local_games::DownloadGamePath();
}
