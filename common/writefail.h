// Writes to the data folder that did not reach the disk (a read-only folder, a full disk): each
// place is logged once with the reason, and the user hears of it once per process through the
// handler the program installs.
#pragma once

#include <functional>
#include <string>

namespace zoru {

// What the user reads.
inline constexpr const char* kWriteFailureText =
    "无法保存设置和数据：数据文件夹不可写或磁盘已满。请检查磁盘空间和文件夹权限后重新启动。";

// Called once, on the thread that met the failure, with kWriteFailureText.
void SetWriteFailureHandler(std::function<void(const std::string& text)> handler);
// `place` names what was written (a file), `reason` why it failed.
void ReportWriteFailure(const std::string& place, const std::string& reason);

}  // namespace zoru
