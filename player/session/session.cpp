#include "session.h"

zoru::GameArgumentsRecord g_game_arguments = [] {
    zoru::GameArgumentsRecord record;
    zoru::ResetGameArguments(record);
    return record;
}();
bool g_shop_skipped = false;
