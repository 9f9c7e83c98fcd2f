/*
 * Folds material layers into the stage records of one pass by replaying the material from its
 * first layer. GrStageBuildPass checks the operations and starts Planner, which gathers
 * consecutive layers into a run held as bit sets, then takes them out in rounds: a load with its
 * argument, a texture, an argument on its own. Emit counts each stage but writes it only for the
 * requested pass, and EndPass adds the terminator. Earlier passes are rebuilt against their
 * recorded counts, so passes must be asked for in ascending order with the same stageCount array.
 */
#include "Engine/Gr/GrStage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

namespace {

constexpr uint32_t kNoLayer = 0xFFFFFFFF;
// The layer sets are 32-bit masks over the layers of one run.
constexpr uint32_t kRunLimit = 32;

// Indexed by a layer operation.
constexpr uint8_t kCommutative[16] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
// Operations that may repeat inside one run: 3, 4, 6 and 13. Of these only 3 and 13 are
// commutative, which a run without a leading load also needs.
constexpr uint8_t kCombinable[16]  = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
// The operation that gives the same result with the operands swapped.
constexpr uint8_t kReversed[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24};

bool IsCommutative(uint32_t op) {
    return op < 16 && kCommutative[op];
}
bool IsCombinable(uint32_t op) {
    return op < 16 && kCombinable[op];
}
// GR_TEXOPS as the result means there is no swapped form, as for operation 15.
uint32_t Reversed(uint32_t op) {
    return op < 16 ? kReversed[op] : GR_TEXOPS;
}
// Operations whose alpha must follow the colour.
bool IsSpecial(uint32_t op) {
    // The range test comes first because kReversed has 16 entries. Operation 4 is special because
    // its reverse, 20, lies beyond the layer operations; 3 is its own reverse and is not.
    return op > 15 || kReversed[op] > 15 || op == 11 || op == 12;
}

uint32_t LowBit(uint32_t set) {
    return MathLowBitValue(set);
}
// The bit must not be 0, for which __builtin_ctz is undefined.
uint32_t BitIndex(uint32_t bit) {
    return uint32_t(__builtin_ctz(bit));
}

// One run of layers may be split over several passes, and one pass may draw on several runs, so
// the pass state and the run's sets are reset at different times.
struct Planner {
    // Inputs.
    uint32_t        layerCount;
    const uint32_t* op;
    const uint32_t* flags;
    uint32_t*       stageCount;
    DdiStage*       stages;

    // State, as the passes are built one after another.
    uint32_t pass;
    uint32_t currentPass    = 0;
    uint32_t currentStage   = 0;
    uint32_t sticky         = 0;
    uint32_t runStart       = 0;
    uint32_t loadOp         = GR_TEXOP_LOAD;
    uint32_t loadReversedOp = 0;
    uint32_t newPass        = 0;
    // Layer sets of the current run, bit j = layer runStart + j.
    uint32_t texture             = 0;
    uint32_t identity            = 0;
    uint32_t color               = 0;
    uint32_t nonCommutativeColor = 0;
    uint32_t runLength           = 0;
    bool     runEndsPass         = false;
    // The first rule of the planner that the layers broke.
    const char* refused = nullptr;

    bool Require(bool rule, const char* text) {
        if (!rule && !refused)
            refused = text;
        return rule;
    }

    bool AnySet() const { return texture | identity | color | nonCommutativeColor; }
    // Layers still to stage that keep a pass open. Texture-less layers count:
    // a pass that closed over one would lose it.
    uint32_t Remaining() const { return color | texture | identity; }
    bool     RunReachesEnd() const { return runStart + runLength == layerCount; }

    // The first layer meets none of the breaks, so unless a rule is refused runLength is at least
    // 1. Operations {0, 3, 3, 4} without flags give r = 1, runOp = 3 and a run of three layers;
    // the 4 starts the next run.
    void ScanRun() {
        uint32_t s      = runStart;
        uint32_t n      = layerCount - s;
        uint32_t r      = CheckLoadOp(op[s]) ? 1 : 0;
        uint32_t runOp  = r < n ? op[s + r] : GR_TEXOPS;
        texture = identity = color = nonCommutativeColor = 0;
        runEndsPass = false;
        uint32_t j  = 0;
        for (; j < n && j < kRunLimit; ++j) {
            uint32_t f = flags[s + j];
            if (j > 0 && (f & GR_TEXFLAG_NEW_PASS)) {
                runEndsPass = true;
                break;
            }
            uint32_t a           = GrStageGetArgOp(f);
            bool     nonCommuting = false;
            // An argument operation equal to the run's combinable operation merges with it. Any
            // other depends on its place: a second one ends the run once nonCommutativeColor is
            // set, and past the first layer its layer's operation needs a reversed form.
            if (a != GR_TEXOPS && !(r < n && a == runOp && IsCombinable(a))) {
                if (nonCommutativeColor)
                    break;
                if (j > 0 && Reversed(op[s + j]) == GR_TEXOPS)
                    break;
                nonCommuting = true;
            }
            // Later layers must repeat runOp, and without a load in front runOp must commute as
            // well: {3, 3} is one run, {4, 4} is two.
            if (j > r && !(op[s + j] == runOp && IsCombinable(runOp) &&
                           (r != 0 || IsCommutative(runOp))))
                break;
            uint32_t bit = 1u << j;
            if (f & GR_TEXFLAG_TEXTURE_IDENTITY) {
                if (!Require(a != GR_TEXOPS, "colorOp != GR_TEXOPS"))
                    return;
                identity |= bit;
            } else {
                // A layer with an argument stands in both texture and color, so it can go out as
                // one stage in LoadStage or as two through TextureStage and ArgumentStage.
                texture |= bit;
                if (a != GR_TEXOPS)
                    color |= bit;
                if (nonCommuting)
                    nonCommutativeColor |= bit;
            }
        }
        runLength = j;
    }

    void Emit(uint32_t colorOp, uint32_t alphaOp, uint32_t stageFlags, uint32_t layer) {
        // Both hold flags of stages already emitted. sticky outlasts the pass, while EndPass
        // clears newPass.
        stageFlags |= newPass | sticky;
        // While an earlier pass is replayed, stages stays untouched and only the counters and
        // flags move on.
        if (currentPass == pass) {
            if (!Require(currentStage < stageCount[pass],
                         "state.currentStage <= stageCount[state.currentPass]"))
                return;
            DdiStage& s    = stages[currentStage];
            s.colorOp      = colorOp;
            s.alphaOp      = alphaOp;
            s.flags        = stageFlags;
            s.layer        = layer;
            s.reserved[0]  = kNoLayer;
        }
        newPass |= stageFlags & GR_TEXFLAG_NEW_PASS;
        sticky |= stageFlags & GR_TEXFLAG_STICKY;
        ++currentStage;
    }

    // Step 2: at the start of a pass, a layer with an argument operation
    // loads the argument with its texture.
    void LoadStage() {
        if (currentStage != 0 || !(color & texture))
            return;
        uint32_t bit;
        // A non-commutative argument goes first, because the other two steps leave its layer
        // alone: the start of a pass is the one place where it can be staged.
        if (nonCommutativeColor) {
            if (!Require(nonCommutativeColor == LowBit(nonCommutativeColor),
                         "bits->nonCommutativeColor == MathLowBitValue(bits->nonCommutativeColor)") ||
                !Require(nonCommutativeColor & texture, "bits->nonCommutativeColor & bits->texture"))
                return;
            bit = nonCommutativeColor;
        } else {
            bit = LowBit(color & texture);
        }
        uint32_t layer    = runStart + BitIndex(bit);
        bool     reversal = false;
        // Loading a later layer ahead of the run's first swaps their operands, so the first
        // layer's load operation is needed in reversed form: 1 becomes 18, 2 becomes 17 and 0
        // stays 0.
        if (bit != 1 && CheckLoadOp(op[runStart])) {
            uint32_t reversed = Reversed(op[runStart]);
            if (!Require(reversed != GR_TEXOPS, "loadReversedOp != GR_TEXOPS"))
                return;
            if (reversed >= 16 && stageCount[currentPass] < 2)
                return;
            loadReversedOp = reversed;
            reversal       = true;
        }
        uint32_t colorOp = GrStageGetArgOp(flags[layer]);
        // The condition covers both sides of the ||: if either operation is special, alpha repeats
        // the colour operation.
        uint32_t alphaOp =
            (reversal && IsSpecial(loadReversedOp)) || IsSpecial(loadOp) ? colorOp : GR_TEXOP_EMPTY;
        Emit(colorOp, alphaOp, flags[layer], layer);
        texture &= ~bit;
        color &= ~bit;
        nonCommutativeColor &= ~bit;
    }

    // Step 3: the next texture (or texture-less layer).
    void TextureStage() {
        // The last record is kept for the terminator. With a count of 2 one stage fits, and
        // further textures wait for the next pass.
        if (currentStage + 1 >= stageCount[currentPass])
            return;
        uint32_t candidates = (texture | identity) & ~nonCommutativeColor;
        if (!candidates)
            return;
        uint32_t bit   = LowBit(candidates);
        uint32_t layer = runStart + BitIndex(bit);
        uint32_t colorOp, alphaOp;
        if (currentStage == 0) {
            colorOp = GR_TEXOP_LOAD;
            alphaOp = IsSpecial(loadOp) ? 0 : GR_TEXOP_EMPTY;
        } else {
            colorOp = op[layer];
            if (colorOp == GR_TEXOP_LOAD)
                colorOp = loadReversedOp;
            if (!Require(CheckLoadOp(colorOp) || currentStage != 1 ||
                             loadReversedOp == GR_TEXOP_LOAD,
                         "CheckLoadOp(colorOp) || state->currentStage != 1 || "
                         "state->loadReversedOp == GR_TEXOP_LOAD"))
                return;
            alphaOp = GR_TEXOP_EMPTY;
        }
        // The bit in color stays set, so a layer with an argument still owes it and ArgumentStage
        // stages it later without a texture.
        bool hasTexture = texture & bit;
        Emit(colorOp, alphaOp, flags[layer], hasTexture ? layer : kNoLayer);
        if (hasTexture)
            texture &= ~bit;
        else
            identity &= ~bit;
    }

    // Step 4: an argument operation of its own, once no texture is left.
    void ArgumentStage() {
        if (currentStage + 1 == stageCount[currentPass] || (texture & ~nonCommutativeColor) ||
            !(color & ~nonCommutativeColor) || (loadReversedOp && currentStage == 1))
            return;
        uint32_t bit     = LowBit(color & ~nonCommutativeColor);
        uint32_t layer   = runStart + BitIndex(bit);
        uint32_t argOp   = GrStageGetArgOp(flags[layer]);
        uint32_t colorOp = argOp, alphaOp = GR_TEXOP_EMPTY;
        // With nothing loaded yet, the stage becomes a plain load and the argument's operation
        // moves to the terminator through loadOp: layer flag 0x1 gives a terminator with operation
        // 3.
        if (currentStage == 0) {
            if (!Require(argOp != GR_TEXOPS, "layerFlags & GR_TEXFLAG_MODULATE_2X_ARG"))
                return;
            loadOp  = argOp;
            colorOp = GR_TEXOP_LOAD;
            alphaOp = IsSpecial(loadOp) ? 0 : GR_TEXOP_EMPTY;
        }
        Emit(colorOp, alphaOp, flags[layer], kNoLayer);
        identity &= ~bit;
        color &= ~bit;
        nonCommutativeColor &= ~bit;
    }

    // Step 5.
    bool PassEnds() const {
        // If no condition holds and the sets are empty, the pass stays open and Run scans the next
        // run into it. A lone non-commutative layer ends the pass because it can only be staged at
        // the start of one.
        uint32_t rem = Remaining();
        return currentStage + 1 == stageCount[currentPass] ||
               (nonCommutativeColor && !(rem & ~nonCommutativeColor)) ||
               (!CheckLoadOp(loadOp) && (!IsCommutative(loadOp) || !rem)) ||
               (RunReachesEnd() && !rem) || (runEndsPass && !rem) || newPass;
    }

    // Step 6: the terminator, the pass's checks; true when the pass just
    // ended is the last one or the requested one.
    bool EndPass(uint32_t* isLast) {
        uint32_t rem = Remaining();
        // A texture-less layer still pending (even the run's first) goes into
        // the next pass rather than being dropped.
        Emit(loadOp, GR_TEXOPS, 0, kNoLayer);
        // The count includes the terminator. A replayed pass must come out at its recorded count,
        // or the layers after it would fall into different passes than before.
        uint32_t count = currentStage;
        if (!Require(count <= stageCount[currentPass],
                     "state.currentStage <= stageCount[state.currentPass]") ||
            !Require(currentPass == pass || count == stageCount[currentPass],
                     "(state.currentPass == state.pass) || "
                     "(state.currentStage == stageCount[state.currentPass])"))
            return true;
        // The caller's limit gives way to the real count, which calls for later passes replay
        // against.
        if (currentPass == pass)
            stageCount[pass] = count;
        currentStage   = 0;
        loadReversedOp = 0;
        newPass        = 0;
        runEndsPass    = false;
        // A next pass that goes on with this run ends with the run's last operation. Operations
        // {0, 3} with counts of 2: pass 0 loads layer 0 and ends with 0, pass 1 loads layer 1 and
        // ends with 3.
        loadOp         = op[runStart + runLength - 1];
        *isLast        = !rem && RunReachesEnd();
        uint32_t ended = currentPass++;
        // The material ran out of layers before the pass asked for.
        Require(ended == pass || !*isLast, "pass <= the last pass");
        return ended == pass || *isLast;
    }

    // False when the layers broke a rule.
    bool Run(uint32_t* isLast) {
        // Operations {0, 3} without flags and with a limit of 4 give three records in one pass: a
        // load of layer 0, operation 3 with layer 1, and the terminator with operation 0.
        for (;;) {
            // Step 1: a new run.
            ScanRun();
            // A run that joins an open pass must not change the operation that pass will end with.
            if (currentStage == 0)
                loadOp = op[runStart];
            loadReversedOp = 0;
            while (!refused) {
                uint32_t before = currentStage;
                LoadStage();
                if (!refused)
                    TextureStage();
                if (!refused)
                    ArgumentStage();
                if (refused)
                    return false;
                // A round that stages nothing while layers remain would go on
                // for ever: a pass with stages ends there, the rest going into
                // the next pass; an empty one cannot be helped.
                bool stalled = currentStage == before && AnySet();
                if (stalled && !Require(currentStage != 0, "a pass that stages nothing"))
                    return false;
                if (stalled || PassEnds()) {
                    if (EndPass(isLast))
                        return !refused;
                }
                if (!AnySet())
                    break;
            }
            if (refused)
                return false;
            runStart += runLength;
            if (!Require(runStart < layerCount, "runStart < layerCount"))
                return false;
        }
    }
};

}  // namespace

// The first match wins, so flags 0x3 give 3 and not 13.
uint32_t GrStageGetArgOp(uint32_t layerFlags) {
    if (layerFlags & 0x1)
        return 3;
    if (layerFlags & GR_TEXFLAG_DXTL)
        return 7;
    if (layerFlags & 0x2)
        return 13;
    if (layerFlags & GR_TEXFLAG_MODULATE_2X_ARG)
        return 14;
    return GR_TEXOPS;
}

bool GrStageBuildPass(uint32_t layerCount, const uint32_t texOp[], const uint32_t layerFlags[],
                      uint32_t pass, uint32_t stageCount[], DdiStage stages[], uint32_t* isLast) {
    ASSERTMSG(layerCount, "layerCount");
    *isLast = 0;
    for (uint32_t i = 0; i < layerCount; ++i)
        if (texOp[i] >= GR_TEXOP_FIRST_EFFECT) {
            LogMsg(LOG_ERROR, "Material layer %u has texture operation %u.\n", i, texOp[i]);
            return false;
        }
    if (stageCount[pass] < 2)
        return false;
    // The six values fill the first six members in declaration order, so those members must keep
    // their places.
    Planner planner{layerCount, texOp, layerFlags, stageCount, stages, pass};
    // Run returns false only with refused set, so the message has a text. EndPass may have set
    // *isLast before the rule failed, hence the reset.
    if (!planner.Run(isLast)) {
        LogMsg(LOG_ERROR, "Material layers cannot make pass %u: %s\n", pass, planner.refused);
        *isLast = 0;
        return false;
    }
    return true;
}

const DdiStage GR_STAGE_FALLBACK_PASS[GR_STAGE_FALLBACK_COUNT] = {
    {0x10, GR_TEXOP_LOAD, GR_TEXOP_EMPTY, 0, kNoLayer, kNoLayer, kNoLayer, {kNoLayer, kNoLayer}},
    {0, GR_TEXOP_LOAD, GR_TEXOPS, 0, kNoLayer, kNoLayer, kNoLayer, {kNoLayer, kNoLayer}},
};

// Needs room for two records in stages; the limit in stageCount[pass] is overwritten unread.
void GrStageWriteFallback(uint32_t pass, uint32_t stageCount[], DdiStage stages[]) {
    stageCount[pass] = GR_STAGE_FALLBACK_COUNT;
    for (uint32_t i = 0; i < GR_STAGE_FALLBACK_COUNT; ++i)
        stages[i] = GR_STAGE_FALLBACK_PASS[i];
}
