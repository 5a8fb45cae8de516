/*
 * Turns an error of the session into one statistics event: the caller's texts are combined with
 * the game id and session id of the global record and handed to DL_Stat.
 */
#include "stats.h"

#include <map>

#include "report.h"
#include "session.h"

void Nubilo::StatError(std::string kind, std::string detail, std::string code, std::string reason,
                       std::string keyword, bool flag) {
    // Both ids are read at the moment of the call, so an event sent before StartInfoThread has
    // filled the record carries its default session id.
    std::map<std::string, std::string> event{
        {"eventtype", "game_6"},
        {"pageName", "云游戏运行页面"},
        {"rese8", "游戏报错弹框"},
        {"gameId", std::to_string(g_game_arguments.game_id)},
        {"rese1", zoru::RecordText(g_game_arguments.session_id)},
        {"rese2", "1"},
        {"rese3", flag ? "是" : "否"},
        {"rese5", std::move(detail)},
        {"rese6", std::move(code)},
        {"rese9", ""},
        {"rese13", std::move(kind)},
        {"reason", std::move(reason)},
        {"keyword", std::move(keyword)},
    };
    DL_Stat(std::move(event), false);
}
