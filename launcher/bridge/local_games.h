// Local games: programs on the user's own disk that the store page lists beside cloud games.
#pragma once

#include <QString>

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <string>

namespace local_games {

// Whether `file` lies in `folder` or below it, compared component by component, exactly, on the
// paths as given (nothing is made canonical).
bool IsInsideFolder(const QString& file, const QString& folder);

// The record of a program the user picked, as indented JSON.
std::string PickedGameRecord(const QString& path);

// The folder downloaded games go to: the main INI key "game_path", or "game" beside the executable.
QString DownloadGamePath();

}  // namespace local_games

// Collects a record for every link to a program under `folder`, announcing each folder scanned to
// the store page; `counter` numbers the records and ends one past the last.
void ScanGames(std::map<std::string, boost::property_tree::ptree>& games, int& counter, QString folder);
