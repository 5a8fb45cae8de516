// The timer kind for the steps of a waiting program.
#pragma once

#include <QtCore/qnamespace.h>

namespace zoru {

// Each wakeup of a sleeping program costs more than most of its once-a-second steps. Timers of
// whole seconds fire at the turn of a second (never more than half a second off their time), so
// the queue clock, the housekeeping step and the polls share one wakeup instead of one each.
// Shorter or uneven times keep the ordinary coarse timer.
constexpr Qt::TimerType WaitTimerType(int ms) {
    return ms >= 1000 && ms % 1000 == 0 ? Qt::VeryCoarseTimer : Qt::CoarseTimer;
}

}  // namespace zoru
