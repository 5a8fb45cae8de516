// nubilo-toolblock: publish or remove the test tool's parameter block.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#include "toolblock_writer.h"

// Exit codes: 0 when done, 1 when the block could not be written, 2 for a bad option value.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("nubilo-toolblock");
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes or removes the shared-memory block GAME_TOOL_PARAMTER2.");
    parser.addHelpOption();
    parser.addOptions({
        {"remove", "Remove the block and exit."},
        {"test", "Set the test flag (programs talk to the local stand-in)."},
        {"log-level", "Logging threshold, 0 (trace) to 5; -1 leaves the INI setting in force.", "level",
         "-1"},
        {"channel", "Distribution channel text.", "channel"},
        {"tool", "Set the tool flag."},
        {"launcher-port", "Launcher web-engine debugging port.", "port", "0"},
        {"player-port", "Player web-engine debugging port.", "port", "0"},
        {"launcher-port-wk", "Launcher debugging port of the net-cafe edition.", "port", "0"},
        {"uid", "User id.", "uid"},
    });
    // Ends the process itself on --help or an unknown option, so the code below sees only known
    // options.
    parser.process(app);

    // Checked before the other options, which are therefore ignored together with --remove. The
    // result is not looked at, so the exit code is 0 even if there was no block.
    if (parser.isSet("remove")) {
        nubilo::standin::RemoveToolBlock();
        return 0;
    }
    bool ok = true;
    // Gathers failures in ok instead of stopping at the first, so one check after all four
    // conversions is enough. A failed conversion yields 0, which never reaches the block. Options
    // left out parse their default text.
    auto number = [&](const char* name) {
        bool good = false;
        const int value = parser.value(name).toInt(&good);
        ok = ok && good;
        return value;
    };
    nubilo::standin::ToolBlockFields fields;
    fields.test = parser.isSet("test");
    fields.log_level = number("log-level");
    fields.channel = parser.value("channel").toStdString();
    fields.tool = parser.isSet("tool");
    fields.launcher_debug_port = number("launcher-port");
    fields.player_debug_port = number("player-port");
    fields.launcher_debug_port_wk = number("launcher-port-wk");
    fields.uid = parser.value("uid").toStdString();
    if (!ok) {
        std::fprintf(stderr, "nubilo-toolblock: a number option has a value that is not a number\n");
        return 2;
    }
    // Counts UTF-8 bytes, not characters: 17 characters of three bytes make 51 and pass, 18 make
    // 54 and are refused. Refusing here keeps the writer from cutting the text short.
    if (fields.channel.size() > 51) {
        std::fprintf(stderr, "nubilo-toolblock: the channel holds at most 51 bytes\n");
        return 2;
    }
    std::string error;
    if (!nubilo::standin::WriteToolBlock(fields, &error)) {
        std::fprintf(stderr, "nubilo-toolblock: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
