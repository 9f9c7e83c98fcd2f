// The account-editing wizard: the player picks what to change about the
// account (its name, password or address) and is sent to the account web
// page; with style ACT_EDIT_STYLE_RESET it shows the password-reset page
// instead. The first page depends on how the account signed in.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t ACT_EDIT_STYLE_RESET = 0x2000;
constexpr uint32_t ACT_EDIT_STATES      = 25;

// States the wizard shows (the others are "next" targets that open the
// account web page instead of being entered).
constexpr uint32_t ACT_EDIT_STATE_RESET            = 13;
constexpr uint32_t ACT_EDIT_STATE_TYPE_DEFAULT     = 15;
constexpr uint32_t ACT_EDIT_STATE_TYPE_ACCOUNT_9   = 18;
constexpr uint32_t ACT_EDIT_STATE_TYPE_ACCOUNT_4   = 19;
constexpr uint32_t ACT_EDIT_STATE_TYPE_PLATFORM    = 21;
constexpr uint32_t ACT_EDIT_STATE_TYPE_ACCOUNT_8   = 22;

// Children.
constexpr uint32_t ACT_EDIT_BOTTOM_BAR        = 2;
constexpr uint32_t ACT_EDIT_BTN_NEXT          = 9;
constexpr uint32_t ACT_EDIT_BTN_CANCEL        = 10;
constexpr uint32_t ACT_EDIT_BTN_RESET         = 11;
constexpr uint32_t ACT_EDIT_TITLE             = 12;
constexpr uint32_t ACT_EDIT_PASSWORD_RESET    = 15;
constexpr uint32_t ACT_EDIT_TYPE_EXPLAIN      = 16;
constexpr uint32_t ACT_EDIT_TYPE_ACCOUNT_NAME = 17;
constexpr uint32_t ACT_EDIT_TYPE_PASSWORD     = 19;
constexpr uint32_t ACT_EDIT_TYPE_ADDRESS      = 20;
constexpr uint32_t ACT_EDIT_PORTAL_EXPLAIN    = 22;

// The account web page and the portal's page.
constexpr uint32_t ACT_EDIT_URL_ACCOUNT = 17;
constexpr uint32_t ACT_EDIT_URL_PORTAL  = 34;

// The web-information page's requests to its wizard.
constexpr uint32_t ACT_EDIT_WEB_NOTIFY_CLOSE = 85;
constexpr uint32_t ACT_EDIT_WEB_NOTIFY_STATE = 86;

// The first state for a style, login provider kind and account kind.
uint32_t ActEditInitialState(uint32_t style, uint32_t loginKind, uint32_t accountKind);

int32_t ActEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ActEditWebProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
