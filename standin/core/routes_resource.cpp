// The resource list and its files. The list points at the files on the same stand-in, whatever
// port it listens on.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "routes.h"

namespace nubilo::standin {

namespace {

// Lists downloadable files and serves their contents from memory. List describes the fixed
// resources and two pictures for each catalogue game, with full addresses built from the Host
// header. A GET on such an address reaches File, which cuts off the route prefix and asks
// ResourceContent for the bytes. Both sides use the same table and file-name functions, so a
// listed path and its content stay together only while those are shared.
struct Resource {
    qint64 id;
    const char* update_time;
    const char* relative_path;
    int type;
};

constexpr Resource kResources[] = {
    {101, "20240301120000", "images/banner.png", 5},
    {102, "20240301120500", "fonts/title.ttf", 7},
    {103, "20240215093000", "sounds/click.wav", 3},
};

constexpr qint64 kQueryTime = 1709294700000;
// The games' queue backgrounds and start pictures: cache files, as the start information names them.
constexpr const char* kGamePicturesTime = "20240301130000";
constexpr int kPictureType = 5;

// full_path is the address to download from, and cache_path is where the file belongs below the
// cache folder, with a leading slash.
QJsonObject Element(qint64 id, const QString& update_time, const QString& full_path, const QString& cache_path,
                    int type) {
    return QJsonObject{{"id", id}, {"updateTime", update_time}, {"fullPath", full_path}, {"relaPath", cache_path},
                       {"type", type}};
}

Reply List(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Both fields must be texts, but their values are not used: each request gets the whole list
    // on one page.
    if (!body.value("pageSize").isString() || !body.value("queryTime").isString())
        return Refusal("pageSize and queryTime expected");
    const QString files = ResourceFilesBase(request);
    QJsonArray list;
    for (const Resource& resource : kResources) {
        list.append(Element(resource.id, resource.update_time, files + resource.relative_path,
                            QString("/") + resource.relative_path, resource.type));
    }
    // The list's paths are inside the cache folder: "cache/" is where they are stored, not named.
    for (const QJsonValue& game : GameCatalogJson()) {
        // The catalogue holds the id as a text, hence the step through toString(); toInt() alone
        // would give 0 for it.
        const int id = game.toObject().value("gameId").toString().toInt();
        const QString pictures[] = {GameBackgroundFile(id), GameStartPictureFile(id)};
        for (int i = 0; i < 2; ++i) {
            // Each game gets two ids of its own: 1001 gives 10011 for the background and 10012 for
            // the start picture. Cutting the five letters of "cache" leaves the slash, so
            // "cache/a.png" becomes "/a.png", the same form as the fixed resources have. The full
            // path keeps the folder, as ResourceContent compares the whole name.
            list.append(Element(id * 10 + i + 1, kGamePicturesTime, files + pictures[i],
                                pictures[i].mid(QString("cache").size()), kPictureType));
        }
    }
    // The total is counted from the finished list, so two games give 3 + 2 * 2 = 7.
    return Envelope(
        QJsonObject{{"total", static_cast<int>(list.size())}, {"queryTime", kQueryTime}, {"list", list}});
}

Reply File(const ReceivedRequest& request) {
    const QByteArray content = ResourceContent(request.path.mid(QString(kResourceFilesPath).size()));
    Reply reply;
    // Empty content stands for an unknown path, so a known resource must never have an empty body,
    // or it would be answered with 404.
    if (content.isEmpty()) {
        reply.status = 404;
        reply.content_type = "text/plain";
        reply.body = "not found";
        return reply;
    }
    reply.content_type = "application/octet-stream";
    reply.body = content;
    return reply;
}

}  // namespace

// The base ends as kResourceFilesPath does, and List appends relative paths directly, so that
// constant needs its trailing slash.
QString ResourceFilesBase(const ReceivedRequest& request) {
    return "http://" + QString::fromLatin1(request.Header("Host")) + kResourceFilesPath;
}

// The login page puts this path into headUrl and ResourceContent rebuilds it to recognise the
// request, so both follow a change here.
QString UserHeadFile(const QString& user_id) {
    return QString("users/%1/head.png").arg(user_id);
}

// Compares the path with names it can build itself and opens no file, so an unlisted path simply
// gives an empty array. The catalogue is read on each call, which makes a new game's files
// available without a change here.
QByteArray ResourceContent(const QString& relative_path) {
    // Every game's icon and queue background: one small picture.
    for (const QJsonValue& game : GameCatalogJson()) {
        const int id = game.toObject().value("gameId").toString().toInt();
        if (relative_path == GameIconFile(id) || relative_path == GameBackgroundFile(id) ||
            relative_path == GameStartPictureFile(id))
            return QByteArray::fromBase64(
                "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
        if (relative_path == KeyScriptFile(id)) return KeyScriptContent(id);
    }
    // A user's head picture: another colour than the games' pictures.
    if (const QStringList parts = relative_path.split('/');
        parts.size() == 3 && relative_path == UserHeadFile(parts[1]) && WellFormedUser(parts[1]))
        return QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVQI12N44OAAAANkAWHlypycAAAAAElFTkSuQmCC");
    // The body is a line of text whatever the file's extension, such as "resource
    // images/banner.png of 20240301120000". With the update time in it, a new time also changes
    // the bytes.
    for (const Resource& resource : kResources)
        if (relative_path == resource.relative_path)
            return QByteArray("resource ") + resource.relative_path + " of " + resource.update_time + "\n";
    return {};
}

void AddResourceRoutes(StandIn& standin) {
    standin.AddRoute({}, kResourceListPath, List);
    // The star lets one route take every path below the prefix. File cuts off the same constant,
    // so the two must change together.
    standin.AddRoute("GET", QString(kResourceFilesPath) + "*", File);
}

}  // namespace nubilo::standin
