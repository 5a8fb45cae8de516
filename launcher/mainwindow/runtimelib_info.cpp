// The runtime-library list: one record per entry of the shipped XML file, and the main window's
// loading of it.
#include "runtimelib_info.h"

#include <QFile>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <exception>
#include <iterator>
#include <utility>

#include "config.h"
#include "log.h"
#include "mainwindow.h"
#include "text.h"

namespace pt = boost::property_tree;

// The parameters stand in a different order from the members, and all but the flag are strings, so
// a swapped pair would still compile. The initialisers follow the declaration order, in which
// members are built.
GameRunTimeLibInfo::GameRunTimeLibInfo(std::string app_name, std::string quiet_install_arg, std::string app_md5,
                                       std::string install_path, std::string install_name, int flag_value,
                                       std::string extra_1, std::string extra_2, std::string extra_3)
    : installPath(std::move(install_path)),
      installName(std::move(install_name)),
      appName(std::move(app_name)),
      appMd5(std::move(app_md5)),
      extra1(std::move(extra_1)),
      extra2(std::move(extra_2)),
      extra3(std::move(extra_3)),
      quietInstallArg(std::move(quiet_install_arg)),
      flag(flag_value) {}

namespace runtime_libs {

QString ListFilePath() {
    char path[4096] = "lib/runtimelib.xml";
    return QString::fromUtf8(zoru::AddPathUtf8(path, sizeof(path)));
}

bool Load(const QString& path, std::vector<GameRunTimeLibInfo>& list) {
    try {
        pt::ptree document;
        QFile in(path);
        // Thrown by hand so that a file that does not open ends in the same catch and log line as
        // one that does not parse.
        if (!in.open(QIODevice::ReadOnly))
            throw pt::xml_parser_error("cannot open file", path.toStdString(), 0);
        const std::string text = in.readAll().toStdString();
        // No flags: text is taken as written.
        zoru::ReadXmlTree(text, document);
        // Cleared only once the whole text has parsed. A document without a "gamelib" root fails
        // right after this and leaves the list empty.
        list.clear();
        for (const auto& [name, entry] : document.get_child("gamelib")) {
            // The parser stores attributes and comments as children under these names; a child of
            // any other name counts as an entry.
            if (name == "<xmlattr>" || name == "<xmlcomment>") continue;
            const std::string app_name = entry.get<std::string>("appname", "");
            if (app_name.empty()) continue;
            GameRunTimeLibInfo info("", "", "", "", "", 1, "", "", "");
            info.appName = app_name;
            // These four throw when the element is absent, while an empty element gives an empty
            // text. The record joins the list only after all four, so no half-filled one gets in.
            info.quietInstallArg = entry.get<std::string>("app_quiet_install_arg");
            info.appMd5 = entry.get<std::string>("appmd5");
            info.installPath = entry.get<std::string>("installpath");
            info.installName = entry.get<std::string>("installname");
            list.push_back(std::move(info));
        }
        return true;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "加载游戏运行库配置失败，{}", e.what());
        return false;
    }
}

}  // namespace runtime_libs

bool MainWindow::InitGameRunTimeLibVector() {
    return LoadGameRunTimeLibInfoFromXML();
}

// After false the list may be the old one, empty or cut short, so the result has to be checked,
// not the size.
bool MainWindow::LoadGameRunTimeLibInfoFromXML() {
    return runtime_libs::Load(runtime_libs::ListFilePath(), runtime_libs_);
}
