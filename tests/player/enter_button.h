// Where the enter button of the queue-passed page, the settings button of the queue pages and the
// minimise button lie in the player's window: their centres, the enter and minimise buttons' from
// the window's top-left corner, the settings button's (which keeps to the right edge) as its
// distance from the right edge and from the top. The end-to-end test clicks there from outside the
// process.
#pragma once

#include <QPoint>

namespace nubilo::test {

inline constexpr QPoint kEnterButtonCentre(583, 91);
inline constexpr QPoint kSettingsButtonFromRight(88, 17);
// The title bar's minimise button, from the window's top-left corner.
inline constexpr QPoint kMinimiseButtonCentre(38, 19);
// The settings panel's close button and its feedback entry (意见反馈), from the panel's top-left
// corner.
inline constexpr QPoint kSettingsCloseCentre(13, 13);
inline constexpr QPoint kSettingsSuggestionCentre(69, 156);

}  // namespace nubilo::test
