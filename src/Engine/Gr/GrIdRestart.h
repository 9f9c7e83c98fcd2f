// Restarting the graphics id managers, apart from GrId.h: the device module
// does it when no device is left, and rigs that run one program's tests one
// after another may do it between them.
#pragma once
#include <cstdint>

// Every kind without a live object hands out its ids from 1 again, as in a
// new process, so that draw orders that sort by id do not depend on the
// tests run before. The kinds still holding objects, as a bit set.
uint32_t GrIdRestartUnusedKinds();
