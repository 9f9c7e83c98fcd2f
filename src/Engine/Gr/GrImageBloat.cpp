// Texture files may arrive from the file servers with their top level only;
// the download's expansion step completes their chains, one level per call
// when the caller spreads the work over frames.
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgAtex.h"

namespace {

// The steps run in this order. BLOAT_LOAD must stay 0: nothing sets the step of a new state, so
// its block has to arrive zero-filled.
enum BloatStep : uint32_t {
    BLOAT_LOAD,
    BLOAT_TO_ARGB,
    BLOAT_SCALE,
    BLOAT_FROM_ARGB,
    BLOAT_SAVE,
};

struct AtexBloatState {
    BloatStep step;
    ImgBits   bits;
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levelsProvided;
    uint32_t  levelCount;
    uint32_t  nextScale;
    uint32_t  nextConvert;
    ImgBits   argbBits;  // the image itself when it is ARGB 8888
};

Coord2u LevelDims(Coord2u dims, uint32_t level) {
    return {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)};
}

void FreeState(AtexBloatState* s) {
    // An ARGB 8888 image has both pointers on one block, which must be freed once. For a file
    // whose chain was already full, argbBits is still null here.
    if (s->argbBits != s->bits)
        GrImageFree(s->argbBits);
    GrImageFree(s->bits);
    MemFree(s);
}

// One step; false when the work is over (*result then holds the answer).
bool Step(AtexBloatState* s, uint32_t bytes, const void* data, TArray<uint8_t>* out, int* result) {
    switch (s->step) {
        case BLOAT_LOAD:
            // The null palette pointer makes a paletted image arrive expanded, which is why the
            // later steps pass no palettes.
            if (!GrImageLoadFromMemory(bytes, data, &s->bits, nullptr, &s->format, &s->dims,
                                       &s->levelsProvided)) {
                *result = 0;
                return false;
            }
            // A file with several levels is completed from its last; a full
            // chain is written back as it is.
            s->levelCount = GrImageCalcLevelCount(&s->dims);
            // With 1 of 9 levels provided, levels 1 to 8 take 8 scale steps and, unless the image
            // is ARGB 8888, 8 more to convert back: 19 steps with load, conversion and save, else
            // 11.
            s->nextScale = s->nextConvert = s->levelsProvided;
            s->step = s->levelsProvided < s->levelCount ? BLOAT_TO_ARGB : BLOAT_SAVE;
            return true;
        case BLOAT_TO_ARGB:
            if (s->format == GR_FORMAT_ARGB_8888) {
                s->argbBits = s->bits;
            } else {
                s->argbBits = GrImageAlloc(GR_FORMAT_ARGB_8888, &s->dims, s->levelCount, nullptr);
                GrImageBlt(s->argbBits, nullptr, GR_FORMAT_ARGB_8888, s->bits, nullptr, s->format,
                           &s->dims, s->levelsProvided, 0);
            }
            s->step = BLOAT_SCALE;
            return true;
        case BLOAT_SCALE: {
            uint32_t n    = s->nextScale++;
            // Level n is made from level n - 1, so levels go in ascending order and the file must
            // have provided at least one.
            Coord2u  from = LevelDims(s->dims, n - 1), to = LevelDims(s->dims, n);
            GrImageScale(s->argbBits[n], nullptr, GR_FORMAT_ARGB_8888, &to, s->argbBits[n - 1],
                         nullptr, GR_FORMAT_ARGB_8888, &from, 1.0f);
            if (s->nextScale == s->levelCount)
                s->step = s->format == GR_FORMAT_ARGB_8888 ? BLOAT_SAVE : BLOAT_FROM_ARGB;
            return true;
        }
        case BLOAT_FROM_ARGB: {
            uint32_t n = s->nextConvert++;
            Coord2u  d = LevelDims(s->dims, n);
            // Offsetting both level tables by n makes level n the blit's level 0, hence its own
            // dims and a count of 1. Levels that came with the file are not converted back and
            // keep their original data.
            GrImageBlt(s->bits + n, nullptr, s->format, s->argbBits + n, nullptr,
                       GR_FORMAT_ARGB_8888, &d, 1, 0);
            if (s->nextConvert == s->levelCount)
                s->step = BLOAT_SAVE;
            return true;
        }
        case BLOAT_SAVE:
            *result = GrImageSave(u"atex", s->bits, nullptr, s->format, &s->dims, s->levelCount, out);
            return false;
    }
    *result = 0;
    return false;
}

}  // namespace

// Only the load step uses the data and only the save step fills out. A caller passing state starts
// with *state null and keeps calling until it is null again, since the last step alone frees the
// block.
int ImgAtexBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out, void** state) {
    AtexBloatState* s = state ? static_cast<AtexBloatState*>(*state) : nullptr;
    if (!s)
        s = static_cast<AtexBloatState*>(MemAlloc(sizeof(AtexBloatState), 2, __FILE__, __LINE__));
    int result = 0;
    for (;;) {
        if (!Step(s, bytes, data, out, &result)) {
            FreeState(s);
            if (state)
                *state = nullptr;
            return result;
        }
        if (state) {
            *state = s;
            return 1;
        }
    }
}

int GrImageBloatAtex(uint32_t byteCount, const void* data, TArray<uint8_t>* out, void** state) {
    // The magic is checked on every call, so the data must stay readable until the last step.
    if (byteCount < 4 || !data || LoadLe32(static_cast<const uint8_t*>(data)) != ATEX_MAGIC)
        return 0;
    return ImgAtexBloat(byteCount, data, out, state);
}
