// Files that the service or a page names must lie inside the data folder.
#pragma once

#include <QPixmap>
#include <QString>

#include <optional>
#include <string>

// The existing file that `path` (relative to the data folder, or absolute) names, when it resolves
// inside the data folder, links followed; otherwise nothing, and a path leading out is logged. The
// path is given as named, so an opener can refuse a link at its last component.
std::optional<QString> DataFolderFile(const std::string& path);

// The picture in the data folder's file `path`: only a regular file, not a link, never waited on
// (a FIFO there would hold the GUI thread); a null picture otherwise.
QPixmap DataFolderPicture(const std::string& path);

// The picture in `file`, read the same way; a refusal is logged with `shown`, the name as given.
QPixmap RegularFilePicture(const QString& file, const std::string& shown);
