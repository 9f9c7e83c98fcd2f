// Named settings the server passes to the client, and the client features
// that default on or off until the server names them.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Messages 387, 388 and 389 store named settings in separate flag, text and value maps of the
// client context, where a repeated name overwrites its earlier entry. FeatureIsEnabled reads the
// value map alone, with the name from the feature table as key, and falls back on the table's
// default until message 389 has set that name.
struct FeatureRow {
    const char* name;
    const char* description;
    uint32_t    defaultValue;
};

// Callers of FeatureIsEnabled pass a position in this table, so reordering rows changes which
// feature an index means.
constexpr FeatureRow s_features[CLIENT_FEATURES] = {
    {"CameraFollowsPlayer", "", 0},
    {"Gamepad", "", 1},
    {"Gamepad Auto-Target Switching", "", 0},
    {"MobileHUD", "", 0},
    {"OnScreenKeyboard", "", 1},
    {"LargestFonts", "", 1},
    {"PlatformNativeLogin", "", 1},
    {"HdUi", "", 1},
    {"AdvancedPostProcessing", "", 1},
    {"CharSelfFoundMode", "", 1},
    {"InGameStore", "", 1},
};

constexpr uint32_t NAME_BYTES = 128;

std::string NameOf(const MsgFields& m) {
    char16_t wide[128];
    m.Text(1, wide, 128);
    char narrow[NAME_BYTES];
    StrUnicodeToUtf8(narrow, wide, NAME_BYTES);
    return narrow;
}

} // namespace

uint32_t MissionCliGetConfigValue(const char name[], uint32_t defaultValue) {
    const MissionConfig& config = MissionCliContext()->config;
    auto found = config.values.find(name);
    // The default covers an absent name only; a stored 0 is returned as 0.
    return found == config.values.end() ? defaultValue : found->second;
}

uint32_t FeatureIsEnabled(uint32_t index) {
    ASSERTMSG(index < CLIENT_FEATURES, "index < CLIENT_FEATURES");
    const FeatureRow& row = s_features[index];
    // The result is reduced to 0 or 1. Index 1 has default 1, so it reads 1 until message 389
    // stores a 0 under "Gamepad"; a stored 5 also reads 1.
    return MissionCliGetConfigValue(row.name, row.defaultValue ? 1 : 0) ? 1 : 0;
}

bool MissionCliConfigHandle(uint32_t msgId, const MsgFields& m) {
    MissionConfig& config = MissionCliContext()->config;
    switch (msgId) {
    case 387:
        config.flags[NameOf(m)] = m.U(2);
        return true;
    case 388: {
        char16_t value[256];
        m.Text(2, value, 256);
        config.texts[NameOf(m)] = value;
        return true;
    }
    case 389:
        config.values[NameOf(m)] = m.U(2);
        return true;
    default:
        return false;
    }
}
