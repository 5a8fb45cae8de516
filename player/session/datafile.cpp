/*
 * Turns a name into a path inside the data folder and reads pictures from disk. DataFolderPicture
 * sends its name through DataFolderFile first and hands the accepted path to RegularFilePicture,
 * which reads the bytes under a size cap and decodes them from memory. Nothing is kept between
 * calls, and a refusal comes back as an empty optional or a null picture.
 */
#include "datafile.h"

#include <QDir>
#include <QFileInfo>

#include "config.h"
#include "log.h"
#include "safeopen.h"

std::optional<QString> DataFolderFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const QDir data(QString::fromStdString(zoru::GetDataPath()));
    const QString root = QFileInfo(data.absolutePath()).canonicalFilePath();
    // Folded as text, without touching the disk: with the folder /d, "pics/../../x" becomes "/x",
    // which the prefix test below turns away.
    const QString named = QDir::cleanPath(data.absoluteFilePath(QString::fromStdString(path)));
    const QString target = QFileInfo(named).canonicalFilePath();
    // Checked by name first, so a path out is logged whether or not something lies there.
    const bool inside = named.startsWith(QDir::cleanPath(data.absolutePath()) + '/') &&
                        (target.isEmpty() || (!root.isEmpty() && target.startsWith(root + '/')));
    if (!inside) {
        zoru::Log(zoru::warning, "拒绝数据目录外的文件：{}", path);
        return std::nullopt;
    }
    if (target.isEmpty()) return std::nullopt;  // nothing there to load
    return named;
}

QPixmap DataFolderPicture(const std::string& path) {
    const std::optional<QString> file = DataFolderFile(path);
    return file ? RegularFilePicture(*file, path) : QPixmap();
}

QPixmap RegularFilePicture(const QString& file, const std::string& shown) {
    // Far beyond any picture the launcher places there.
    constexpr std::size_t kMaxPicture = 64 * 1024 * 1024;
    QPixmap picture;
    std::string bytes;
    if (!zoru::ReadRegularFile(file.toStdString(), bytes, kMaxPicture)) {
        zoru::Log(zoru::warning, "拒绝读取文件：{}", shown);
        return picture;
    }
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    return picture;
}
