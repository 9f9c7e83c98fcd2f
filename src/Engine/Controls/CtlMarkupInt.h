// The marked-up text's tag codes, parameter record and readers, shared by the
// parser and the walk.
#pragma once
#include <cstdint>

#include "Engine/Controls/CtlMarkup.h"

enum : int32_t {
    MLTAG_BR = 0, MLTAG_BRX, MLTAG_IMG, MLTAG_P, MLTAG_QUOTE, MLTAG_A, MLTAG_B, MLTAG_C,
    MLTAG_FONT, MLTAG_INDENT, MLTAG_LI, MLTAG_U, MLTAG_S, MLTAG_INVALID,
};
constexpr int32_t MLTAG_CODE_MASK = 0xFFFF;
constexpr int32_t MLTAG_OPENING   = 0x40000000;
constexpr int32_t MLTAG_CLOSING   = int32_t(0x80000000u);

enum : uint32_t {
    MLP_HALIGN = 0, MLP_ART_SIZE, MLP_CONSUME_V, MLP_FILE_ID, MLP_COLOR, MLP_SIZE, MLP_HOVER_COLOR,
    MLP_TEXT_FLOW, MLP_VIEW_POS, MLP_VIEW_SIZE, MLP_VALUE, MLP_TEXT, TAG_PARAMS,
};

struct CtlTextMlTagParams {
    uint32_t  specifiedParams;
    float     artSize[2];
    int32_t   halign;  // 1 center, 2 left, 3 right
    uint32_t  consumeV;
    uint32_t  fileId;
    uint32_t  textFlow;
    ColorArgb color;
    float     size[2];
    ColorArgb hoverColor;
    float     viewPos[2];
    float     viewSize[2];
    uint32_t  value;
    char16_t  text[CTL_TEXT_ML_TEXT_CHARS];
    // Given with a value that could not be read.
    uint32_t  failedParams;
};

// One error line: the message cut after its first ">".
void CtlTextMlLog(const char16_t format[], ...);
// A value of the unsigned forms at *text; *text moves past it when read.
bool CtlTextMlReadUnsigned(const char16_t** text, uint32_t* out, bool separatorCheck, const char16_t* context);
// The parameters from s to the tag's ">": the ">", or null when the text
// ends first (the tag is then unfinished).
// tagCode: "<c" reads its default parameter as a colour.
const char16_t* CtlTextMlReadParams(const char16_t* s, int32_t tagCode, CtlTextMlTagParams* params,
                                    const char16_t* context);
// A tag name at *text ("<" included); *text moves past it.
bool CtlTextMlMatchTag(const char16_t** text, int32_t* value);

// Whether the archive holds the file (0 and ids past the names hold none).
bool        CtlTextMlFileExists(uint32_t fileId);
// A one-layer material of the picture file (texture op 7 with texFlags).
HGrMaterial CtlTextMlMaterialFromFile(const char16_t fileName[], uint32_t texFlags);
