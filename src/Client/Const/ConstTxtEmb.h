// The embedded texts: short texts compiled into the program for the windows
// that run before the string files can be read. Each row has eleven language
// variants (0 English, 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish,
// 6 Chinese traditional, 7 Chinese simplified, 8 Japanese, 9 Polish,
// 10 Russian), each in its language's code page; a row without a translation
// gives English in every variant.
#pragma once
#include <cstdint>

constexpr uint32_t TEXTEMBS          = 72;
constexpr uint32_t TEXTEMB_VARIANTS  = 11;
constexpr uint32_t TEXTEMB_POINTERS  = 12;  // the variants and a null

// The texts of the download controller, the installer (27..41), the crash
// reporter (42..51) and the alert box (52..60), in the variant of the user's
// language and code page.
const char* ConstTxtEmbGet(uint32_t textEmb);
const char* ConstTxtEmbGetVariant(uint32_t textEmb, uint32_t variant);
// The variant a user language and code page class choose: the language's own
// when the code page class is its language's, else English.
uint32_t    ConstTxtEmbVariantFor(int32_t language, int32_t codePageClass);
// The code page a variant's bytes are in (1252, 949, 950, 936, 932, 1250, 1251).
uint32_t    ConstTxtEmbCodePage(uint32_t variant);
// The whole table: TEXTEMBS rows of TEXTEMB_POINTERS pointers.
const void* ConstTxtEmbTable();
