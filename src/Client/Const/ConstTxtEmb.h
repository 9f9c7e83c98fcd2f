// The embedded texts: short texts compiled into the program for the windows
// that run before the string files can be read.
#pragma once
#include <cstdint>

constexpr uint32_t TEXTEMBS = 72;

// The texts of the download controller, the installer (27..41), the crash
// reporter (42..51) and the alert box (52..60).
const char* ConstTxtEmbGet(uint32_t textEmb);
const void* ConstTxtEmbTable();
