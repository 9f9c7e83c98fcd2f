// Error dialogs: a failed request (its kind and reply record) becomes a
// localised coded message with the error code and, where the reply carries
// one, the server address, shown in a modal error frame over the caller's
// frame. Codes 14 (re-authentication), 104 (a question) and 58 (an offer to
// restart) open frames of their own.
//
// The reply records are the game client's (Client/Net/Cli/GcRecords.h); the
// login record's four diagnostic words are its portal error {code, server,
// module, line} and its suspension minutes and kind are values[0] and [1].
#pragma once
#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"
#include "Engine/Frame/Frame.h"

// Notifications an error frame sends its parent before it goes.
enum : uint32_t {
    UI_ERROR_NOTIFY_DISMISSED = 7,
    UI_ERROR_NOTIFY_ACCEPTED  = 8,
};
constexpr uint32_t UI_ERROR_STYLE_NO_ICON = 0x1000;
constexpr uint32_t UI_ERROR_STYLE_WIDE    = 0x2000;
constexpr uint32_t UI_PREF_HIDE_ACCOUNT_NAME = 107;

int32_t UiErrorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiErrorConfirmProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiErrorRestartProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiErrorReauthProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// reply: the kind's record of `bytes` bytes (a shorter one reads as zeros).
FrameId UiErrorShowCode(FrameId parent, uint32_t childCode, uint32_t kind, const void* reply, uint32_t bytes);
FrameId UiErrorShowMessage(FrameId parent, uint32_t childCode, const char16_t codedText[], bool noIcon, bool wide);
// An error frame's message dialog at a size of its caller's, still centred,
// in place of the size it measures for its text.
void    UiErrorSetMessageSize(FrameId errorFrame, FrameSize size);
FrameId UiErrorShowCodeText(FrameId parent, uint32_t childCode, const char16_t codedText[], uint32_t code);
FrameId UiErrorShowNameCode(FrameId parent, uint32_t childCode, uint32_t code, const char16_t name[]);
FrameId UiErrorShowPlainCode(FrameId parent, uint32_t childCode, uint32_t code);
FrameId UiErrorShowReauth(FrameId parent, uint32_t childCode);

// The message of a failed request, and the code to show.
const char16_t* UiErrorGetText(uint32_t kind, const void* reply, uint32_t bytes, uint32_t* outCode);
const char16_t* UiErrorGetCodeText(uint32_t code);
const char16_t* UiErrorGetSuspensionText(uint32_t minutes, uint32_t suspensionKind);
// included: set to 1 when the address went into the message.
const char16_t* UiErrorGetTerritoryText(int32_t territory, const NetAddress* address, uint32_t* included);
const char16_t* UiErrorGetStoreText(uint32_t code, uint32_t subCode, uint32_t* outCode);
// The message with one or two server addresses; a null or all-zero address is absent.
const char16_t* UiErrorAppendAddresses(uint32_t code, const NetAddress* address, const char16_t message[]);
// The message with the code appended ("005", "1234"), as every code frame shows it.
const char16_t* UiErrorAppendCode(const char16_t message[], uint32_t code);
// The string of a store sub-code; 0 when it has none.
uint32_t        UiErrorStoreSubCodeString(uint32_t subCode);
// A message dialog of the game's look as child `code` of parent: the coded
// text, button 5 captioned with string button5 and, when button2 is not 0,
// button 2 with string button2 (their answers are notifications 11 and 8).
FrameId UiDlgMsgCreate(FrameId parent, uint32_t code, uint32_t style, const char16_t codedText[], uint32_t button5,
                       uint32_t button2);
// The URL id of a link number in a message; 0 for none.
uint32_t        UiErrorLinkUrlId(uint32_t link);
