// kv_content --out DIR [--seed N]: writes the content set into DIR (made
// when missing) with its files.txt for kv_peer --role file --content DIR.
// kv_content --seeds DIR: writes the fuzz seeds into DIR/<target>/.
// kv_content --model-builtins FILE: writes the model code's built-in shader data.
// kv_content --font-builtin FILE: writes the default font's built-in glyph range.
// kv_content --cursor-builtin FILE: writes the frame system's built-in cursor image.
// kv_content --postproc-builtins FILE: writes the post-processing passes' material files.
// kv_content --terrain-builtins FILE: writes the terrain's built-in chunk materials.
// kv_content --skimage-builtins FILE: writes the skill image's two icon materials.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "content/Content.h"
#include "content/ContentCursor.h"
#include "content/ContentFont.h"
#include "content/ContentFootprintBuiltin.h"
#include "content/ContentMdlBuiltin.h"
#include "content/ContentPostProc.h"
#include "content/ContentSeeds.h"
#include "content/ContentSkImageMaterial.h"
#include "content/ContentSkyBuiltin.h"
#include "content/ContentWaterBuiltin.h"
#include "content/ContentTrnBuiltin.h"
#include "content/ContentZoneBuiltin.h"
#include "peer/PeerSeeds.h"

// Parses every option first, then tests the modes in a fixed order; the first whose condition
// holds does its work and returns. Exit code 0 means written, 1 that making or saving the output
// failed, 2 that the command line was not usable.
int main(int argc, char** argv) {
    // A null path means the option was not given. An empty argument is not null, which is why the
    // --seeds and --out paths are also tested for a first character below.
    const char* dir   = nullptr;
    const char* seeds = nullptr;
    const char* builtins = nullptr;
    const char* fontBuiltin = nullptr;
    const char* cursorBuiltin = nullptr;
    const char* postBuiltins = nullptr;
    const char* trnBuiltins  = nullptr;
    const char* skyBuiltins  = nullptr;
    const char* zoneBuiltins = nullptr;
    const char* waterBuiltins = nullptr;
    const char* skImageBuiltins = nullptr;
    const char* footprintBuiltins = nullptr;
    uint32_t    seed  = CONTENT_DEFAULT_SEED;
    bool        good  = true;
    // Options come in pairs of name and value, hence the step of 2. The value is taken whatever it
    // looks like, and a repeated option overwrites the earlier one.
    for (int i = 1; i < argc; i += 2) {
        char* end = nullptr;
        // A name without a value ends up here; this test must come first, since the branches below
        // read argv[i + 1].
        if (i + 1 >= argc)
            good = false;
        else if (!std::strcmp(argv[i], "--out"))
            dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seeds"))
            seeds = argv[i + 1];
        else if (!std::strcmp(argv[i], "--model-builtins"))
            builtins = argv[i + 1];
        else if (!std::strcmp(argv[i], "--font-builtin"))
            fontBuiltin = argv[i + 1];
        else if (!std::strcmp(argv[i], "--cursor-builtin"))
            cursorBuiltin = argv[i + 1];
        else if (!std::strcmp(argv[i], "--postproc-builtins"))
            postBuiltins = argv[i + 1];
        else if (!std::strcmp(argv[i], "--terrain-builtins"))
            trnBuiltins = argv[i + 1];
        else if (!std::strcmp(argv[i], "--sky-builtins"))
            skyBuiltins = argv[i + 1];
        else if (!std::strcmp(argv[i], "--zone-builtins"))
            zoneBuiltins = argv[i + 1];
        else if (!std::strcmp(argv[i], "--water-builtins"))
            waterBuiltins = argv[i + 1];
        else if (!std::strcmp(argv[i], "--skimage-builtins"))
            skImageBuiltins = argv[i + 1];
        else if (!std::strcmp(argv[i], "--footprint-builtins"))
            footprintBuiltins = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seed")) {
            // Base 0 lets the prefix choose the radix, so 0x10 is 16 and 010 is 8.
            unsigned long value = std::strtoul(argv[i + 1], &end, 0);
            // Refuses an empty string, trailing characters (12x leaves end at the x) and, where
            // unsigned long is wider than 32 bits, values the cast below would cut. Starting from
            // the old value of good keeps an earlier error from being cleared.
            good = good && *argv[i + 1] && !*end && value <= 0xFFFFFFFFul;
            seed = uint32_t(value);
        } else
            good = false;
    }
    // The built-in modes run only without --out and --seeds. Each makes its whole text in memory
    // before saving it to the named file, and the save's result becomes the exit code.
    if (good && cursorBuiltin && !fontBuiltin && !builtins && !seeds && !dir) {
        const std::string text = ContentCursorBuiltinSource();
        return ContentSaveFile(cursorBuiltin, text.data(), text.size()) ? 0 : 1;
    }
    if (good && fontBuiltin && !builtins && !seeds && !dir) {
        const std::string text = ContentFontBuiltinSource();
        return ContentSaveFile(fontBuiltin, text.data(), text.size()) ? 0 : 1;
    }
    // Two steps: the Write call fills the structure, then the Source call turns it into the text
    // to save. The terrain, sky, zone, footprint, water and skill image modes below work the same
    // way.
    if (good && builtins && !seeds && !dir) {
        ContentMdlBuiltins b;
        ContentMdlBuiltinWrite(&b);
        const std::string text = ContentMdlBuiltinSource(b);
        return ContentSaveFile(builtins, text.data(), text.size()) ? 0 : 1;
    }
    // The cursor, font and model paths need no test here: with good set and neither --out nor
    // --seeds given, any of them would already have returned above.
    if (good && postBuiltins && !dir && !seeds) {
        const std::string text = ContentPostProcSource(ContentPostProcWrite());
        return ContentSaveFile(postBuiltins, text.data(), text.size()) ? 0 : 1;
    }
    if (good && trnBuiltins && !dir && !seeds) {
        ContentTrnBuiltins b;
        ContentTrnBuiltinWrite(&b);
        const std::string text = ContentTrnBuiltinSource(b);
        return ContentSaveFile(trnBuiltins, text.data(), text.size()) ? 0 : 1;
    }
    if (good && skyBuiltins && !dir && !seeds) {
        ContentSkyBuiltins b;
        ContentSkyBuiltinWrite(&b);
        const std::string text = ContentSkyBuiltinSource(b);
        return ContentSaveFile(skyBuiltins, text.data(), text.size()) ? 0 : 1;
    }
    if (good && zoneBuiltins && !dir && !seeds) {
        ContentZoneBuiltins b;
        ContentZoneBuiltinWrite(&b);
        const std::string text = ContentZoneBuiltinSource(b);
        return ContentSaveFile(zoneBuiltins, text.data(), text.size()) ? 0 : 1;
    }
    if (good && footprintBuiltins && !dir && !seeds) {
        ContentFootprintBuiltins b;
        ContentFootprintBuiltinWrite(&b);
        const std::string text = ContentFootprintBuiltinSource(b);
        return ContentSaveFile(footprintBuiltins, text.data(), text.size()) ? 0 : 1;
    }
    if (good && waterBuiltins && !dir && !seeds) {
        ContentWaterBuiltins b;
        ContentWaterBuiltinWrite(&b);
        const std::string text = ContentWaterBuiltinSource(b);
        return ContentSaveFile(waterBuiltins, text.data(), text.size()) ? 0 : 1;
    }
    if (good && skImageBuiltins && !dir && !seeds) {
        ContentSkImageMaterials m;
        ContentSkImageMaterialWrite(&m);
        const std::string text = ContentSkImageMaterialSource(m);
        return ContentSaveFile(skImageBuiltins, text.data(), text.size()) ? 0 : 1;
    }
    // An empty directory name fails this test and falls through to the usage message, as does
    // --seeds together with --out.
    if (good && seeds && !dir && *seeds) {
        uint32_t           peerCount = 0;
        // Sets peerCount as well, so it has to run before the count is passed on below.
        const ContentSeed* peerSeeds = PeerGetSeeds(&peerCount);
        // Both sets go under the same directory. If the first write fails, the peer's table is not
        // attempted. The --seed value plays no part here.
        return ContentWriteSeeds(seeds) && ContentWriteSeedTable(seeds, peerSeeds, peerCount) ? 0 : 1;
    }
    // Takes what no mode above accepted: a parse error, --seeds still unhandled, or no usable
    // --out, which includes running with no arguments at all.
    if (!good || seeds || !dir || !*dir) {
        std::fprintf(stderr, "usage: kv_content --out DIR [--seed N] | --seeds DIR | --model-builtins FILE | --font-builtin FILE | --postproc-builtins FILE | --terrain-builtins FILE | --sky-builtins FILE | --zone-builtins FILE | --water-builtins FILE | --skimage-builtins FILE | --footprint-builtins FILE\n");
        return 2;
    }
    std::error_code error;
    // Makes missing parents too, and a directory that already exists is no error. The error_code
    // overload reports failure through error instead of throwing, so it can end in a message and
    // exit code 1.
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "kv_content: cannot make %s: %s\n", dir, error.message().c_str());
        return 1;
    }
    // The one mode that uses the seed, which stays CONTENT_DEFAULT_SEED unless --seed was given.
    return ContentWriteSet(dir, seed) ? 0 : 1;
}
