/*
 * Defines the process-wide game record, which starts out reset to its defaults, and the accessors
 * that read it afresh on every call.
 */
#include "session.h"

zoru::GameArgumentsRecord g_game_arguments = [] {
    zoru::GameArgumentsRecord record;
    zoru::ResetGameArguments(record);
    return record;
}();
bool g_shop_skipped = false;

QString SessionGameName() {
    return QString::fromStdString(zoru::RecordText(g_game_arguments.game_name));
}

std::string SessionGameId() {
    return std::to_string(g_game_arguments.game_id);
}
