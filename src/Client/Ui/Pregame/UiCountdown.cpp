/*
 * Keeps a countdown in a float owned by the caller; the change test and the text share one floor,
 * so they move together.
 */
#include "Client/Ui/Pregame/UiCountdown.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Engine/Text/Text.h"

namespace {
constexpr uint32_t STRING_COUNTDOWN = 1130;
}

void UiCountdownSet(float* countdown, int32_t seconds) {
    *countdown = float(seconds);
}

void UiCountdownAdvance(float* countdown, float elapsed, bool* changed) {
    const int32_t before = UiCountdownSeconds(*countdown);
    *countdown += elapsed;
    *changed = UiCountdownSeconds(*countdown) != before;
}

int32_t UiCountdownSeconds(float countdown) {
    // Floor, not truncation: -0.5 gives -1, so the last second shows as 01 until 0 is reached.
    return int32_t(std::floor(countdown));
}

const char16_t* UiCountdownText(float countdown) {
    // -90.5 floors to -91, so n is 91 and the parts are 01 and 31.
    const int64_t n = std::llabs(int64_t(UiCountdownSeconds(countdown)));
    char          minutes[24], seconds[8];
    std::snprintf(minutes, sizeof(minutes), "%02lli", static_cast<long long>(n / 60));
    std::snprintf(seconds, sizeof(seconds), "%02i", int(n % 60));
    char16_t wm[24] = {}, ws[8] = {};
    for (int i = 0; minutes[i]; ++i)
        wm[i] = char16_t(minutes[i]);
    for (int i = 0; seconds[i]; ++i)
        ws[i] = char16_t(seconds[i]);
    return TextEncodeStringParams(STRING_COUNTDOWN, 7, wm, 8, ws, 0);
}
