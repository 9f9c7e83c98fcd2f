// The name creator: an edit box for a character name, a guild name or a guild
// tag that shows, while the player types, which naming rules the text meets
// (one line per rule with a pass or fail image), marks the refused
// characters, and tells its owner (notification 7) after every change.
//
// The name rules are the built ones of Net/GameLib/GmName.h; other parts of
// the program name them:
//   GmNameValidateChar, GmNameGetCharLength    -> GmNameValidate, GmNameGetLimits
//   GmNameValidateGuild, GmNameGetGuildLength  -> GmNameValidateLong, GmNameGetLongLimits
//   GmNameValidateTag, GmNameGetTagLength      -> GmNameValidateShort, GmNameGetShortLimits
//   GmNameGetTagModes                          -> GmNameGetPreferredModes
//   GmNameGetRuleMask, GmNameGetTagRuleMask    -> GmNameGetRules, GmNameGetShortRules
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"

constexpr uint32_t NAME_CREATOR_TYPES = 3;
enum : uint32_t {
    NAME_CREATOR_CHAR  = 0,
    NAME_CREATOR_GUILD = 1,
    NAME_CREATOR_TAG   = 2,
};
constexpr uint32_t RULE_CHECKS            = 6;
constexpr uint32_t CHILD_RULES_CHECK_TERM = 11;
constexpr uint32_t NAME_CREATOR_MAX_CHARS = 33;
constexpr FileId   NAME_CREATOR_ART_RULES = 157942;  // four 32 x 32 images of 64 x 64

enum : uint32_t {
    NAME_CREATOR_CHILD_MODES   = 0,
    NAME_CREATOR_CHILD_EDIT    = 1,
    NAME_CREATOR_CHILD_EXPLAIN = 2,
    NAME_CREATOR_CHILD_LABEL   = 3,
    NAME_CREATOR_CHILD_MESSAGE = 4,
    NAME_CREATOR_CHILD_RULES   = 5,  // + rule check
};

enum : uint32_t {
    NAME_CREATOR_MSG_GET_NAME   = 85,  // wparam: character count, lparam: char16_t* destination
    NAME_CREATOR_MSG_GET_LENGTH = 86,  // lparam: uint32_t* length
    NAME_CREATOR_MSG_IS_VALID   = 87,  // lparam: uint32_t* valid flag
    NAME_CREATOR_MSG_DROP_FOCUS = 88,  // non-zero when the edit box had the focus
};

// The rule line's create record and messages.
struct UiNameCreatorRuleCreate {
    uint32_t rulesCheck;
    uint32_t creatorType;
};
enum : uint32_t {
    NAME_CREATOR_RULE_MSG_MODE   = 85,  // wparam: name mode
    NAME_CREATOR_RULE_MSG_PASSED = 86,  // wparam: passed
};
constexpr uint32_t NAME_CREATOR_IMAGE_PASSED = 1;
constexpr uint32_t NAME_CREATOR_IMAGE_FAILED = 3;

// Create parameter: the creator type.
int32_t UiNameCreatorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// Create parameter: a UiNameCreatorRuleCreate*.
int32_t UiNameCreatorRuleProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// The rule checks that the applicable flags of a creator type and mode show,
// in the order the lines stand; returns their count.
uint32_t UiNameCreatorRuleChecks(uint32_t creatorType, uint32_t nameMode, uint32_t checks[RULE_CHECKS],
                                 uint32_t bits[RULE_CHECKS]);
// The string a rule line shows for a check, a mode (5: none) and its result.
uint32_t UiNameCreatorRuleString(uint32_t rulesCheck, uint32_t creatorType, uint32_t nameMode, bool passed);
