#include "content/ContentForms.h"

#include <string>

namespace {

// A creation state's form: the screen's bars and buttons, then its pages.
ContentFormSection CreationState(const char* name, std::vector<std::pair<std::string, std::string>> pages) {
    ContentFormSection form{name,
                            {{"DefSize", "1024, 768"},
                             {"State", "0, 8, 400, 40, HT"},
                             {"StateTitle", "0, 52, 400, 32, HT"},
                             {"StateCancel", "24, 720, 120, 28, LB"},
                             {"StatePrev", "24, 720, 120, 28, LB"},
                             {"StateNext", "880, 720, 120, 28, RB"},
                             {"StateCreate", "880, 720, 120, 28, RB"}}};
    form.keys.insert(form.keys.end(), pages.begin(), pages.end());
    return form;
}

// The equipment colour page: each piece's label over its picker, 102 units
// a row, whether or not the helm takes dye.
ContentFormSection ItemColorGroup(const char* name) {
    ContentFormSection form{name, {{"DefSize", "300, 510"}}};
    const char* pieces[] = {"Head", "Torso", "Legs", "Hands", "Feet"};
    for (int k = 0; k < 5; ++k) {
        const std::string y = std::to_string(102 * k), below = std::to_string(102 * k + 18);
        form.keys.push_back({std::string(pieces[k]) + "Label", "8, " + y + ", 292, 18, LT"});
        form.keys.push_back({pieces[k], "0, " + below + ", 300, 84, LT"});
    }
    return form;
}

// An account wizard's screen: the bars and the buttons along the bottom,
// its page in the middle.
ContentFormSection AccountWizard(const char* name, std::vector<std::pair<std::string, std::string>> more) {
    ContentFormSection form{name,
                            {{"DefSize", "1024, 768"},
                             {"BottomBar", "0, 724, 1024, 44, LRB"},
                             {"TopBarText", "312, 8, 400, 32, HT"},
                             {"BtnCancel", "24, 732, 120, 28, LB"},
                             {"BtnPrev", "24, 732, 120, 28, LB"},
                             {"BtnNext", "880, 732, 120, 28, RB"},
                             {"BtnCreate", "880, 732, 120, 28, RB"},
                             {"BtnReset", "880, 732, 120, 28, RB"}}};
    form.keys.insert(form.keys.end(), more.begin(), more.end());
    return form;
}

// The editing wizard's type choice: the explanation, the buttons under it,
// the portal's note below.
ContentFormSection AccountType(const char* name) {
    return AccountWizard(name, {{"TypeExplainText", "262, 120, 500, 40, HT"},
                                {"TypeAccountNameBtn", "412, 180, 200, 32, HT"},
                                {"TypePasswordBtn", "412, 222, 200, 32, HT"},
                                {"TypeAddressBtn", "412, 264, 200, 32, HT"},
                                {"PortalExplain", "262, 320, 500, 80, HT"}});
}

std::vector<ContentFormSection> MakeTable() {
    return {
        // The root's form: the screen's design size, nothing bound yet.
        {"SCREEN", {{"DefSize", "1024, 768"}}},
        // The root frame's game frame over the whole screen (the pre-game
        // screens and the game view fill it), its window buttons in the top
        // right corner, and the options dialog in the middle of the screen.
        {"UiRoot",
         {{"DefSize", "1024, 768"},
          {"Game", "0, 0, 1024, 768, LRTB"},
          {"BtnMin", "952, 4, 20, 20, RT"},
          {"BtnRestore", "976, 4, 20, 20, RT"},
          {"BtnExit", "1000, 4, 20, 20, RT"}}},
        {"UiOptions", {{"DefSize", "1024, 768"}, {"Options", "262, 134, 500, 500, HV"}}},
        // A dialog with a button kept 20 units from the right and bottom edges.
        {"TestDialog", {{"DefSize", "400, 300"}, {"Button", "300, 250, 80, 30, RB, 80, 30"}}},
        {"TestContain", {{"DefSize", "400, 300"}, {"ScaleMode", "Contain"}, {"Button", "300, 250, 80, 30, rb"}}},
        // A line stretched between both edges, and a centred one.
        {"TestStretch",
         {{"DefSize", "400, 300"}, {"Line", "0, 10, 100, 20, LR"}, {"Middle", "10, 20, 100, 40, HV"}}},
        // One form under two spellings of its name: the profile joins them.
        {"TestCase", {{"DefSize", "200, 100"}, {"Left", "5, 5, 50, 20, LT"}}},
        {"TESTCASE", {{"DefSize", "250, 100"}, {"Right", "100, 5, 50, 20, LT"}}},
        // A collapsible group's header: the expand button, then its name over the rest.
        {"UiCtlGroupHeader",
         {{"DefSize", "200, 20"}, {"CheckOpen", "2, 2, 16, 16, LT"}, {"TxtName", "22, 0, 176, 20, LRT"}}},
        // The login screen: its dialogs, the account fields, the agreement and
        // the message of the day.
        {"ActFrLogin",
         {{"DefSize", "1024, 768"},
          {"Login", "362, 380, 300, 300, H"},
          {"Eula", "212, 84, 600, 600, HV"},
          {"Motd", "24, 120, 360, 440, LT"},
          // The portal's questions after the password, centred over the
          // scene (a centred row's place is its offset from the centre).
          {"ChooseAccount", "0, 0, 360, 240, HV"},
          {"ValidationError", "0, 0, 400, 220, HV"},
          {"AuthCode", "0, 0, 400, 200, HV"},
          {"Rename", "0, 0, 360, 300, HV"},
          {"HideUi", "984, 8, 32, 32, RT"},
          {"OptionsBtn", "880, 728, 120, 28, RB"},
          {"BottomBar", "0, 712, 1024, 56, LRB"},
          {"RatingKorea", "900, 8, 85, 128, RT"},
          {"RatingKoreaReason", "740, 8, 150, 128, RT"},
          {"RatingKoreaTxt", "740, 140, 245, 40, RT"}}},
        // Character creation: one form a state, the PvP/PvM page and the pages' own.
        // A centred row's H or V place is its offset from the centre.
        CreationState("CharCreate-StateChapterSelection", {{"Chapter", "0, 6, 800, 500, HV"}}),
        CreationState("CharCreate-StateProfession", {{"Profession", "0, 16, 800, 600, HV"}}),
        CreationState("CharCreate-StateSex", {{"Sex", "0, 16, 600, 600, HV"}}),
        // The appearance pickers stand in the screen's bottom corners around
        // the character; the body slider on the left half beside it, the
        // equipment colours down the right, clear of the slider's thumb.
        CreationState("CharCreate-StateAppearance",
                      {{"Appearance", "0, 0, 1024, 768, LRTB"}, {"Doll", "150, 16, 676, 600, HV"}}),
        CreationState("CharCreate-StateBody", {{"BodyScale", "0, 0, 512, 768, LTB"},
                                               {"ItemColor", "700, 140, 300, 510, RT"},
                                               {"Doll", "150, 16, 676, 600, HV"}}),
        // The name page's label over its entry, tall enough for the name
        // type, the box, its message and every rule line of the longest type.
        CreationState("CharCreate-StateName", {{"Name", "0, 376, 300, 360, HB"},
                                               {"Modes", "24, 500, 300, 140, LB"},
                                               {"CameraHelp", "724, 140, 276, 180, RT"},
                                               {"Doll", "150, -64, 676, 440, HV"}}),
        {"CharCreate-AppearanceGroup", {{"DefSize", "1024, 768"}}},
        // A picker's label over its grid of cells.
        {"CharCreate-AppearancePick", {{"DefSize", "308, 100"}, {"Label", "12, 2, 284, 20, LRT"}}},
        // The equipment colour page's pickers: the piece on the left of its
        // colours (two columns of four); the head piece's check beside them,
        // or beside the piece alone when the helm takes no dye.
        ItemColorGroup("CharCreate-ItemColorGroup"),
        ItemColorGroup("CharCreate-ItemColorGroupNoHelmColor"),
        {"CharCreate-ItemColorPick",
         {{"DefSize", "300, 84"}, {"ItemIcon", "8, 10, 64, 64, LT"}, {"Colors", "84, 2, 40, 80, LT"}}},
        {"CharCreate-ItemColorPickHead",
         {{"DefSize", "300, 84"},
          {"ItemIcon", "8, 10, 64, 64, LT"},
          {"Colors", "84, 2, 40, 80, LT"},
          {"ShowHead", "136, 30, 156, 24, LT"}}},
        {"CharCreate-ItemColorNoHelmColor",
         {{"DefSize", "300, 84"}, {"ItemIcon", "8, 10, 64, 64, LT"}, {"ShowHead", "84, 30, 208, 24, LT"}}},
        {"CharCreate-AppearanceBodyScale", {{"DefSize", "512, 768"}, {"Label", "368, 0, 144, 20, LT"}}},
        {"CharCreate-PvpPvm",
         {{"DefSize", "1024, 768"},
          {"Title", "0, 52, 400, 32, HT"},
          {"Back", "24, 720, 120, 28, LB"},
          {"Next", "880, 720, 120, 28, RB"}}},
        {"CharCreate-Profession", {{"DefSize", "800, 600"}, {"Name", "0, 20, 300, 32, HT"}}},
        // The camera hint: its picture centred at the top, the text under it.
        {"CharCreate-CameraHelp",
         {{"DefSize", "276, 180"}, {"ImgHelp", "0, 8, 64, 128, HT"}, {"TxtHelp", "8, 140, 260, 32, LRB"}}},
        {"ActDlgLogin",
         {{"DefSize", "300, 300"},
          {"Login", "10, 30, 280, 150, LRT"},
          {"TxtTerritory", "10, 184, 80, 20, LT"},
          {"DrpTerritory", "96, 182, 194, 24, LRT"},
          {"BtnLogin", "90, 212, 120, 28, H"},
          {"BtnCreate", "10, 248, 135, 20, LT"},
          {"BtnForgot", "155, 248, 135, 20, RT"},
          {"BtnNetDiag", "10, 272, 135, 20, LT"},
          {"UrlSupport", "155, 272, 135, 20, RT"}}},
        {"ActCtlLogin",
         {{"DefSize", "280, 150"},
          {"TxtAccount", "0, 0, 280, 18, LRT"},
          {"EditAccount", "0, 20, 280, 26, LRT"},
          {"BtnRemember", "0, 48, 280, 20, LRT"},
          {"TxtPassword", "0, 72, 280, 18, LRT"},
          {"EditPassword", "0, 92, 280, 26, LRT"},
          {"BtnRememberPass", "0, 122, 280, 20, LRT"}}},
        {"ActDlgEula",
         {{"DefSize", "600, 600"},
          {"TxtTitle", "20, 30, 560, 24, LRT"},
          {"TxtEula", "20, 60, 560, 470, LRTB"},
          {"BtnAccept", "180, 545, 110, 28, B"},
          {"BtnDecline", "310, 545, 110, 28, B"}}},
        // The e-mail address change: labels over their fields, the buttons below.
        {"ActCtlChangeEmail",
         {{"DefSize", "360, 300"},
          {"TxtTitle", "10, 10, 340, 24, LRT"},
          {"TxtEmail1", "10, 44, 340, 18, LRT"},
          {"EditEmail1", "10, 64, 340, 26, LRT"},
          {"TxtEmail2", "10, 100, 340, 18, LRT"},
          {"EditEmail2", "10, 120, 340, 26, LRT"},
          {"TxtPass", "10, 156, 340, 18, LRT"},
          {"EditPass", "10, 176, 340, 26, LRT"},
          {"BtnSubmit", "50, 250, 120, 28, B"},
          {"BtnCancel", "190, 250, 120, 28, B"}}},
        // The reconnect question: the icon beside the message, the wait under it.
        {"DlgReconnect",
         {{"DefSize", "400, 180"},
          {"ImgIcon", "16, 16, 64, 64, LT"},
          {"TxtMessage", "96, 16, 288, 96, LRTB"},
          {"TxtTimer", "96, 112, 288, 20, LRB"},
          {"BtnYes", "76, 140, 120, 28, B"},
          {"BtnNo", "204, 140, 120, 28, B"}}},
        // The skill card: icon, name, stats and description, with a tag line
        // under the name or without it.
        {"GmCtlSkList-Description-Tag",
         {{"DefSize", "300, 145"},
          {"ImgIcon", "4, 4, 56, 56, LT"},
          {"TxtName", "64, 4, 232, 18, LRT"},
          {"TxtTag", "64, 22, 232, 14, LRT"},
          {"SkillStat1", "64, 40, 56, 16, LT"},
          {"SkillStat2", "122, 40, 56, 16, LT"},
          {"SkillStat3", "180, 40, 56, 16, LT"},
          {"SkillStat4", "238, 40, 56, 16, LT"},
          {"TxtDesc", "4, 64, 292, 77, LRTB"}}},
        {"GmCtlSkList-Description-NoTag",
         {{"DefSize", "300, 145"},
          {"ImgIcon", "4, 4, 56, 56, LT"},
          {"TxtName", "64, 4, 232, 18, LRT"},
          {"SkillStat1", "64, 26, 56, 16, LT"},
          {"SkillStat2", "122, 26, 56, 16, LT"},
          {"SkillStat3", "180, 26, 56, 16, LT"},
          {"SkillStat4", "238, 26, 56, 16, LT"},
          {"TxtDesc", "4, 64, 292, 77, LRTB"}}},
        // The game view's HUD of play at its design size; the windows near the
        // top right make way for the root's window buttons when windowed.
        {"GmView",
         {{"DefSize", "1024, 768"},
          {"ObserveAuto", "8, 8, 240, 120, LT"},
          {"ObservedPartiesHud", "776, 160, 240, 420, RT"},
          {"NpcDialogue1", "8, 140, 300, 180, LT"},
          {"NpcDialogue2", "8, 330, 300, 180, LT"},
          {"Bundle", "412, 540, 200, 40, B"},
          {"Effects", "312, 604, 400, 32, B"},
          {"Hint", "724, 380, 292, 120, RT"},
          {"LevelProgress", "312, 752, 400, 12, B"},
          {"MissionProgress", "362, 8, 300, 40, T"},
          {"ProximityInteractions", "412, 480, 200, 56, B"},
          {"SkillBar", "252, 680, 520, 64, B"},
          {"SkillWarmup", "412, 664, 200, 12, B"},
          {"SkillUpkeep", "312, 568, 400, 32, B"},
          {"StatEnergy", "517, 644, 250, 16, B"},
          {"StatHealth", "257, 644, 250, 16, B"},
          {"BtnTrade", "452, 512, 120, 24, B"},
          {"WeaponBar", "180, 680, 64, 64, B"},
          {"TaskTracker", "784, 200, 232, 240, RT"},
          {"InputGuide", "784, 520, 232, 140, RB"},
          {"Blurb", "262, 190, 500, 60, T"},
          {"Chat", "8, 500, 420, 236, LB"},
          {"DamageMonitor", "8, 40, 220, 90, LT"},
          {"District", "8, 8, 200, 24, LT"},
          {"MissionStatus", "362, 52, 300, 80, T"},
          {"NotifyText", "262, 140, 500, 40, T"},
          {"Perf", "8, 540, 300, 120, LB"},
          {"SkillMonitor", "8, 330, 240, 160, LT"},
          {"StartMenuBar", "0, 744, 1024, 24, LRB"},
          {"Target", "362, 96, 300, 36, T"}}},
        // The chat window inside the HUD's chat row: the channel filters on
        // top, the log, the tab strip and the state button over the input row.
        {"GmChat",
         {{"DefSize", "420, 236"},
          {"Filters", "0, 0, 420, 22, LRT"},
          {"Log", "0, 24, 420, 154, LRTB"},
          {"Tabs", "40, 180, 380, 26, LRB"},
          {"BtnStateSwitch", "0, 204, 40, 32, LB"}}},
        {"GmChat-MessageOnly", {{"DefSize", "420, 236"}, {"EditMessage", "44, 208, 376, 26, LRB"}}},
        {"GmChat-NameAndMessage",
         {{"DefSize", "420, 236"},
          {"EditName", "44, 208, 124, 26, LB"},
          {"EditMessage", "172, 208, 248, 26, LRB"}}},
        {"GmView-FullScreen",
         {{"DefSize", "1024, 768"},
          {"Compass", "872, 8, 144, 144, RT"},
          {"StClock", "880, 156, 136, 18, RT"},
          {"DnStat", "880, 176, 136, 18, RT"}}},
        {"GmView-Windowed",
         {{"DefSize", "1024, 768"},
          {"Compass", "872, 32, 144, 144, RT"},
          {"StClock", "880, 180, 136, 18, RT"},
          {"DnStat", "880, 200, 136, 18, RT"}}},
        {"GmView-Party", {{"DefSize", "1024, 768"}, {"Party", "8, 140, 220, 360, LT"}}},
        // The loading screen: the game server's address at its measured size
        // in the top right corner. (The map's name follows the status lines,
        // which follow the bar's height, so the screen places it itself.)
        {"Loading", {{"DefSize", "1024, 768"}, {"ServerIp", "1016, 8, 0, 0, RT"}}},
        // The news panel's children, inside its 16-unit margins.
        {"Motd",
         {{"DefSize", "328, 408"}, {"Announce", "0, 0, 328, 24, LRT"}, {"List", "0, 32, 328, 376, LRTB"}}},
        // The character selection: the cards along the lower middle, the
        // selected character's panel top left, the buttons along the bottom.
        {"UiCharSelect",
         {{"DefSize", "1024, 768"},
          {"Selector", "112, 400, 800, 270, LRB"},
          {"Info", "24, 24, 300, 200, LT"},
          {"Play", "872, 724, 130, 32, RB"},
          {"PlayNoChar", "872, 724, 130, 32, RB"},
          {"CharCreate", "24, 724, 190, 32, LB"},
          {"CharCreateNoChar", "24, 724, 190, 32, LB"},
          {"CharDelete", "224, 724, 110, 32, LB"},
          {"CharRename", "344, 724, 110, 32, LB"},
          {"StatusOverride", "722, 726, 140, 28, RB"},
          {"Sort", "24, 684, 260, 28, LB"},
          {"SlotCount", "802, 688, 200, 24, RB"},
          {"EditAcct", "872, 36, 130, 28, RT"},
          {"Logout", "872, 68, 130, 28, RT"},
          {"Purchase", "768, 120, 256, 256, RT"}}},
        // Account creation: the choice page, then the e-mail form with each
        // field's status image and error text to its right.
        AccountWizard("ActCreate-Base", {{"Login", "262, 134, 500, 500, HV"}, {"Email", "262, 134, 500, 500, HV"}}),
        {"ActCreate-CreateLogin",
         {{"DefSize", "500, 500"},
          {"Header", "20, 20, 460, 24, LRT"},
          {"ImgBanner", "20, 54, 460, 300, LRT"},
          {"BorderCreate", "170, 380, 160, 40, B"},
          {"BtnCreate", "180, 386, 140, 28, B"}}},
        {"ActCrEmail",
         {{"DefSize", "500, 500"},
          {"EmailPolicyText", "20, 10, 460, 36, LRT"},
          {"EmailAgeText", "20, 46, 460, 18, LRT"},
          {"EmailExplain", "20, 66, 460, 36, LRT"},
          {"Border", "10, 104, 480, 248, LRT"},
          {"EmailText", "20, 110, 280, 18, LT"},
          {"EmailEdit", "20, 130, 280, 26, LT"},
          {"ErrorEmailImg", "306, 127, 32, 32, LT"},
          {"ErrorEmail", "342, 130, 140, 26, LRT"},
          {"EmailVerifyText", "20, 170, 280, 18, LT"},
          {"EmailVerifyEdit", "20, 190, 280, 26, LT"},
          {"ErrorEmailVerifyImg", "306, 187, 32, 32, LT"},
          {"ErrorEmailVerify", "342, 190, 140, 26, LRT"},
          {"PasswordText", "20, 230, 280, 18, LT"},
          {"PasswordEdit", "20, 250, 280, 26, LT"},
          {"ErrorPasswordImg", "306, 247, 32, 32, LT"},
          {"ErrorPassword", "342, 250, 140, 26, LRT"},
          {"PasswordVerifyText", "20, 290, 280, 18, LT"},
          {"PasswordVerifyEdit", "20, 310, 280, 26, LT"},
          {"ErrorPasswordVerifyImg", "306, 307, 32, 32, LT"},
          {"ErrorPasswordVerify", "342, 310, 140, 26, LRT"}}},
        // Account editing: the reset page in the middle, or the type choice.
        AccountWizard("ActEdit-Base", {{"PasswordReset", "262, 134, 500, 500, HV"}}),
        AccountType("ActEdit-TypeDefault"),
        AccountType("ActEdit-TypePlatformNative"),
        AccountType("ActEdit-TypeAccount4"),
        AccountType("ActEdit-TypeAccount8"),
        AccountType("ActEdit-TypeAccount9"),
        AccountType("ActEdit-TypeAccount20"),
        {"ActEditWeb", {{"DefSize", "500, 500"}, {"Title", "20, 20, 460, 24, LRT"}}},
        // Signing in again: the title, the fixed account and the password, the buttons.
        {"ActDlgAuth",
         {{"DefSize", "320, 260"},
          {"TxtTitle", "10, 10, 300, 24, LRT"},
          {"CtlLogin", "10, 40, 300, 150, LRT"},
          {"BtnLogin", "30, 220, 120, 28, B"},
          {"BtnCancel", "170, 220, 120, 28, B"}}},
        // The platform's login dialog: its header over the current state's
        // frame, each state's frame filling it.
        {"ActDlgLoginPlatformNative",
         {{"DefSize", "300, 300"}, {"Header", "10, 10, 280, 30, LRT"}, {"StateContainer", "10, 44, 280, 250, LRTB"}}},
        {"ActDlgLoginPlatformNative-ChooseLoginType",
         {{"DefSize", "280, 250"},
          {"BtnLoginExisting", "10, 60, 260, 32, LRT"},
          {"BtnCreatePlatform", "10, 110, 260, 32, LRT"}}},
        {"ActDlgLoginPlatformNative-LoginExisting",
         {{"DefSize", "280, 250"},
          {"Login", "0, 0, 280, 150, LRT"},
          {"ButtonCancel", "10, 160, 120, 28, LT"},
          {"ButtonLogin", "150, 160, 120, 28, RT"},
          {"ButtonForgot", "0, 204, 135, 20, LT"},
          {"UrlSupport", "145, 204, 135, 20, RT"}}},
        {"ActDlgLoginPlatformNative-DisplayName",
         {{"DefSize", "280, 250"},
          {"Header", "0, 0, 280, 28, LRT"},
          {"NameEdit", "0, 36, 280, 26, LRT"},
          {"Description", "0, 70, 280, 60, LRT"},
          {"ButtonCancel", "10, 210, 120, 28, LB"},
          {"ButtonSubmit", "150, 210, 120, 28, RB"}}},
        {"ActDlgPlatformAccountLink",
         {{"DefSize", "400, 300"},
          {"Header", "20, 16, 360, 30, LRT"},
          {"PlatformIcon", "20, 56, 32, 32, LT"},
          {"Description", "64, 56, 316, 120, LRT"},
          {"ButtonLink", "40, 250, 150, 28, LB"},
          {"ButtonDoNotLink", "210, 250, 150, 28, RB"}}},
    };
}

}  // namespace

const std::vector<ContentFormSection>& ContentFormTable() {
    static const std::vector<ContentFormSection> table = MakeTable();
    return table;
}

void ContentWriteFormSections(const std::vector<ContentFormSection>& sections, ContentBytes* out) {
    out->clear();
    ContentPut16(out, 0xFEFF);
    for (const ContentFormSection& s : sections) {
        ContentPutUtf16Line(out, "[" + s.name + "]");
        for (const auto& [key, value] : s.keys)
            ContentPutUtf16Line(out, key + "=" + value);
        ContentPutUtf16Line(out, "");
    }
}

void ContentWriteForms(ContentRng&, uint32_t, ContentBytes* out) {
    ContentWriteFormSections(ContentFormTable(), out);
}

void ContentWriteInputTuning(ContentRng&, uint32_t, ContentBytes* out) {
    ContentWriteFormSections({{"",
                               {{"GamepadAutorunCancelAngle", "45"},
                                {"GamepadCursorAccelerationTime", "0.4"},
                                {"GamepadCursorMaxSnapArea", "10000"},
                                {"GamepadCursorDiameter", "40"},
                                {"GamepadCursorOverlaySize", "14"},
                                {"GamepadCursorSpeeds", "0.5, 1, 1.5"},
                                {"GamepadCursorXDeadzone", "0.1"},
                                {"GamepadCursorYDeadzone", "0.1"},
                                {"GamepadFlickThreshold", "0.8"},
                                {"GamepadFlickTimeout", "0.3"},
                                {"TouchSynthMouseDeltaScale", "1"},
                                {"GameViewTapHoldTime", "0.25"},
                                {"GameViewTapDragDistance", "4"},
                                {"GameViewSwipeZoneUnitConfig", "3, 0.75, 6, 1.25, 1"},
                                {"CtlViewSwipeUnitConfig", "3, 0.1, 6, 0.2, 1"}}}},
                             out);
}

void ContentWriteFormsMalformed(ContentFormsFault fault, ContentBytes* out) {
    std::vector<ContentFormSection> s;
    switch (fault) {
        case CONTENT_FORMS_CONTAIN_NO_DEFSIZE:
            s = {{"NoSize", {{"ScaleMode", "contain"}, {"Button", "300, 250, 80, 30, RB"}}}};
            break;
        case CONTENT_FORMS_OUT_OF_RANGE:
            s = {{"Huge",
                  {{"DefSize", "70000, 300"},
                   {"Far", "40000, -40000, 70000, 80, LT, 65536, 4294967295"},
                   {"Negative", "0, 0, -1, 10, LT"}}}};
            break;
        case CONTENT_FORMS_TOO_MANY_LINES: {
            for (uint32_t f = 0; f < 3; ++f) {
                ContentFormSection form{"Many" + std::to_string(f), {{"DefSize", "100, 100"}}};
                for (uint32_t k = 0; k < 22000; ++k)
                    form.keys.push_back({"K" + std::to_string(k), "1, 2, 3, 4, LT"});
                s.push_back(std::move(form));
            }
            break;
        }
        case CONTENT_FORMS_DUPLICATE_HASH:
            s = {{CONTENT_FORM_HASH_TWIN[0],
                  {{"DefSize", "100, 100"},
                   {CONTENT_FORM_KEY_TWIN[0], "1, 1, 10, 10, LT"},
                   {CONTENT_FORM_KEY_TWIN[1], "2, 2, 20, 20, LT"}}},
                 {CONTENT_FORM_HASH_TWIN[1], {{"DefSize", "50, 50"}, {"Other", "3, 3, 30, 30, LT"}}}};
            break;
        case CONTENT_FORMS_TRUNCATED:
        case CONTENT_FORMS_FAULTS:
            ContentWriteFormSections(ContentFormTable(), out);
            out->resize(out->size() / 2 + 1);
            return;
    }
    ContentWriteFormSections(s, out);
}
