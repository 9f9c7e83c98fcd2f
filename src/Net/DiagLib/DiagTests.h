// The diagnostic tests and the thread "Diag" that runs them in order and
// writes NetworkDiag.log.
#pragma once
#include <cstdint>

constexpr uint32_t DIAG_TESTS        = 6;
constexpr uint32_t DIAG_HOST_CHARS   = 128;
constexpr uint32_t DIAG_SERVERS      = 4;
constexpr uint32_t DIAG_PORTS        = 2;

// Where the tests go. Defaults are the game's own hosts; each can be set from
// the environment (KV_DIAG_ADDRESS, KV_DIAG_SERVERS as a comma list,
// KV_DIAG_ROUTE, KV_DIAG_PORTS as two numbers) so that a test run can point
// them at a server of its own. A host may carry its own ":port".
struct DiagSettings {
    char     addressHost[DIAG_HOST_CHARS];                 // answers with the caller's address
    char     servers[DIAG_SERVERS][DIAG_HOST_CHARS];       // tried for connects
    char     routeHost[DIAG_HOST_CHARS];                   // traced
    uint16_t ports[DIAG_PORTS];                            // 6112, then 80
};
void DiagSettingsDefault(DiagSettings* settings);
void DiagSettingsFromEnvironment(DiagSettings* settings);

const char* DiagTestLabel(uint32_t test);

// What the runner tells the dialog, from its own thread.
struct DiagUi {
    void (*testPhase)(void* dialog, uint32_t test, uint32_t phase);  // 0 testing, 1 complete
    void (*finished)(void* dialog, bool cancelled);
    void* dialog;
};

struct DiagRunner;
// Starts the thread; null when it can't start.
DiagRunner* DiagRunnerStart(const char16_t logPath[], const DiagSettings& settings, const DiagUi& ui);
// Asks the run to stop: between tests and inside every wait; commands are ended.
void DiagRunnerCancel(DiagRunner* runner);
// Waits for the thread and frees the runner.
void DiagRunnerClose(DiagRunner* runner);
