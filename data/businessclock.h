// The business clock.
#pragma once

namespace corvane {

// The caller's date-time plus the whole seconds elapsed since the context was stored
// (ClockBase + (ticks - ClockStartTicks) div 1000 / 86400).
double BusinessNow();

} // namespace corvane
