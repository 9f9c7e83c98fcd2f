// The client's path data is out of step with the server's: the simulation
// is told so that a correction is not taken for a fault of its own.
#pragma once

void AgSetPathOutOfSync();
bool AgIsPathOutOfSync();
