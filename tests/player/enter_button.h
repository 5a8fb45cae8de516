// Where the enter button of the queue-passed page lies in the player's window: its centre, from
// the window's top-left corner. The end-to-end test clicks there from outside the process.
#pragma once

#include <QPoint>

namespace nubilo::test {

inline constexpr QPoint kEnterButtonCentre(583, 91);

}  // namespace nubilo::test
