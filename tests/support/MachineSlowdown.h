// How slow the machine is now, for waits and time goals that must hold on a
// loaded machine as on a quiet one.
#pragma once

// The monotonic clock in milliseconds, as the milestone lines read it.
double KvNowMs();

// How many times its own CPU time a fixed piece of work takes on the calling
// thread now (the median of five): 1 on a quiet machine, about the load over
// the cores on a busy one. The roads' time goals are checked against their
// limits times this, so a loaded machine reports its numbers and only a
// broken road fails.
double KvMachineSlowdown();
