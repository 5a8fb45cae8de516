// What the settings panel's sources read of the session through the panel host, with the answers
// used while the host does not know them.
#pragma once

#include <QString>

#include <string>

#include "gameargs.h"
#include "panel_host.h"

namespace settings_host {

// 0 the service's own game page, 1 Haima, 2 the VR provider; 0 when unknown.
inline int CloudPlatform() {
    const PanelHost& host = GetPanelHost();
    return host.cloud_platform ? host.cloud_platform() : 0;
}

// The start-argument record; null while the host has none.
inline const zoru::GameArgumentsRecord* Record() {
    const PanelHost& host = GetPanelHost();
    return host.record ? &host.record() : nullptr;
}

inline int GameId() {
    const zoru::GameArgumentsRecord* record = Record();
    return record ? record->game_id : 0;
}

// An INI key of this game: the prefix followed by the game id in decimal.
inline std::string GameKey(const char* prefix) {
    return prefix + std::to_string(GameId());
}

// A text field of the service counts only when it is neither empty nor "null".
inline bool IsSet(const std::string& text) {
    return !text.empty() && text != "null";
}

inline void Toast(const QString& text) {
    const PanelHost& host = GetPanelHost();
    if (host.set_toast_label_style) host.set_toast_label_style(text, -1);
}

}  // namespace settings_host
