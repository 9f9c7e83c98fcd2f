// Screenshots: the screenshot key prepares one frame (raised render quality,
// no cursor, on request no interface) and the frame system's after-draw
// message 82 captures it into "Screens/kvNNN.jpg" (".bmp" with the "bmp"
// flag or when the JPEG cannot be written) under the user data folder, with
// a chat line telling the player how it went.
#pragma once
#include <cstdint>

constexpr uint32_t UI_SCREEN_STR_SAVED  = 1862;  // %str1% the path
constexpr uint32_t UI_SCREEN_STR_FAILED = 1863;
constexpr uint32_t UI_SCREEN_CHANNEL    = 10;

void UiScreenPrepare(uint32_t includeInterface);
// Only after UiScreenPrepare.
void UiScreenCapture();
bool UiScreenIsPending();
// The next screenshot's path ("kv%03u.jpg", 001 to 999) into a buffer of
// `chars` characters; 0 when the folder cannot be made or every number is taken.
uint32_t UiScreenGetFileName(uint32_t chars, char16_t path[]);
// The user data folder the "Screens" folder goes under; null: the install's.
void UiScreenSetUserDataPath(const char16_t path[]);
