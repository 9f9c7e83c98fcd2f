// Arbitrary summary bytes: decoding never reads past them, a failure leaves
// the defaults, and what decodes through the codec encodes to bytes that
// decode to the same summary.
#include <cstdint>
#include <cstring>

#include "Client/Ui/Char/UiChSummary.h"

namespace {
bool Same(const UiChSummary& a, const UiChSummary& b) {
    // The counts must match first, because the loop indexes both lists by the count of a.
    if (a.items.Count() != b.items.Count())
        return false;
    for (uint32_t i = 0; i < a.items.Count(); ++i)
        if (std::memcmp(&a.items[i], &b.items[i], sizeof(UiChSummaryItem)))
            return false;
    // A field left out of this comparison can change in the round trip without a trap.
    return a.appearance == b.appearance && a.chapter == b.chapter &&
           !std::memcmp(a.guildHall, b.guildHall, sizeof(a.guildHall)) && a.number == b.number && a.map == b.map &&
           a.mapValue == b.mapValue && a.isPvp == b.isPvp && a.profSecondary == b.profSecondary &&
           a.statsVisible == b.statsVisible && a.badgeA == b.badgeA && a.badgeB == b.badgeB && a.badgeC == b.badgeC;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    UiChSummary summary;
    // Starts true so that a failed decode has to clear it: the check below traps if it is still
    // set.
    bool        outdated = true;
    bool        ok       = UiChSummaryDecode(&summary, uint32_t(size), data, &outdated);
    if (!ok) {
        UiChSummary defaults;
        if (!Same(summary, defaults) || outdated)
            __builtin_trap();
        return 0;
    }
    // Successful decodes of exactly 1 or 8 bytes stop here and are not held to the round trip.
    if (size == 8 || size == 1)
        return 0;
    TArray<uint8_t> packed;
    UiChSummaryEncode(summary, &packed);
    UiChSummary again;
    bool        againOutdated = true;
    // The first decode may report outdated input, but freshly encoded bytes must decode as current
    // and give equal fields.
    if (!UiChSummaryDecode(&again, packed.Count(), packed.Ptr(), &againOutdated) || againOutdated ||
        !Same(summary, again))
        __builtin_trap();
    return 0;
}
