// The runtime libraries that locally run games need, as listed in "lib/runtimelib.xml" beside the
// launcher's executable.
#pragma once

#include <QString>

#include <string>
#include <vector>

struct GameRunTimeLibInfo {
    GameRunTimeLibInfo(std::string app_name, std::string quiet_install_arg, std::string app_md5,
                       std::string install_path, std::string install_name, int flag, std::string extra1,
                       std::string extra2, std::string extra3);

    std::string installPath;
    std::string installName;
    std::string appName;
    std::string appMd5;
    // Three texts and a number the list leaves to whoever installs the libraries.
    std::string extra1;
    std::string extra2;
    std::string extra3;
    std::string quietInstallArg;
    int flag = 1;
};

namespace runtime_libs {

// "lib/runtimelib.xml" in the launcher's executable folder.
QString ListFilePath();

// Reads the list in `path` into `list`, in file order; entries without a name are skipped. False,
// with an error line in the log, when the file cannot be read (the list is then left as it was)
// or an entry lacks a required element (the entries before it stay).
bool Load(const QString& path, std::vector<GameRunTimeLibInfo>& list);

}  // namespace runtime_libs
