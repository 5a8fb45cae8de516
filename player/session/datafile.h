// Files that the service or a page names must lie inside the data folder.
#pragma once

#include <QString>

#include <optional>
#include <string>

// The existing file that `path` (relative to the data folder, or absolute) names, when it resolves
// inside the data folder, links followed; otherwise nothing, and a path leading out is logged.
std::optional<QString> DataFolderFile(const std::string& path);
