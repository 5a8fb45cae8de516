// The game's default key layout: a small XML document at the address the launcher puts into the
// game-argument record, downloaded once on first show and read into one row per key. User key
// scripts shared from a web page have no place in this player.
#include "mainwindow.h"

#include <QPointer>

#include <boost/property_tree/ptree.hpp>

#include "defaultoperatinginstruction.h"
#include "download.h"
#include "log.h"
#include "session.h"
#include "text.h"

void MainWindow::QueryDefaultKeyScriptInfo() {
    const std::string url = zoru::RecordText(g_game_arguments.defaultkey_script);
    if (url.empty()) {
        zoru::Log(zoru::debug, "defaultkey_scripturl为空 跳过查询游戏默认按键说明脚本信息");
        return;
    }
    zoru::Log(zoru::debug, "查询游戏默认按键说明脚本信息");
    DownloadRequest request;
    request.url = url;
    request.timeout = 30;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    // A reply that comes after the window has gone finds nothing to fill.
    request.on_success = [window = QPointer<MainWindow>(this)](std::string body) {
        zoru::Log(zoru::debug, "recieved data size: {}", body.size());
        if (window) window->OnQueryDefaultKeyScriptInfo(body);
    };
    request.on_failure = [url](std::string error) {
        zoru::Log(zoru::error, "调用接口{}失败！{}", url, error);
    };
    DL_Request(std::move(request));
}

void MainWindow::OnQueryDefaultKeyScriptInfo(const std::string& xml) {
    QList<KeyInstruction> rows;
    try {
        boost::property_tree::ptree tree;
        // Texts are shown exactly as written, so whitespace is kept.
        zoru::ReadXmlTree(xml, tree);
        for (const auto& [name, row] : tree.get_child("Info.instruction_keys")) {
            KeyInstruction instruction;
            instruction.key_content = QString::fromStdString(row.get<std::string>("key_content", ""));
            instruction.key_color = QString::fromStdString(row.get<std::string>("key_color", ""));
            instruction.value_content = QString::fromStdString(row.get<std::string>("value_content", ""));
            if (!instruction.key_content.isEmpty() || !instruction.value_content.isEmpty())
                rows.append(instruction);
        }
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "查询游戏默认按键说明脚本信息失败，{}", std::string(e.what()));
        return;
    }
    key_instructions.append(rows);
    // A document whose rows are all empty leaves the panel as it was, unfilled too.
    if (!default_key_widget || rows.isEmpty()) return;
    default_key_widget->ReadKeyInstructionInfo(rows);
    default_key_widget->filled = true;
}

void MainWindow::AddSharedScript(int, QString) {}
