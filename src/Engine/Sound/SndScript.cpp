/*
 * Interprets the byte code of sound scripts. SndScriptCodeCreate copies the commands and sample
 * names out of a container into an object that contexts share; a context adds its own stack,
 * registers, children and the request its next child starts from. SndScriptRun drops finished
 * children, then steps Execute until a command waits or the script ends, and returns the delay
 * before the next run. Most set commands only edit the request; CmdPlay sends a copy of it and
 * then resets it. The caller must run the context again after each delay until 0 says that nothing
 * is left.
 */
#include "Engine/Sound/SndScript.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndTuning.h"

namespace {

// HandleCreate gets one of these keys with each object, and CodeOf and ContextOf must pass the
// same key back, because their static_cast relies on it to tell the two types apart.
constexpr uint32_t CODE_KEY    = HandleKey("scod");
constexpr uint32_t CONTEXT_KEY = HandleKey("sctx");
// Only these bits of the scripted sound's own flags pass on to its children;
// SndScriptContextCreate drops the rest and adds CHILD_TYPE.
constexpr uint32_t CHILD_FLAGS_KEPT = 0x8001A000;
constexpr uint32_t CHILD_TYPE = 1;
// One past the last index of MODE_FLAGS, so a single less-than test both bounds the table lookup
// and recognizes a mode that is still to come from the category.
constexpr uint32_t MODE_FROM_CATEGORY = 3;
constexpr uint32_t MODE_FLAGS[3] = {0, 0x1400, 0x1C00};
constexpr float    DISTANCE_UNIT = 12.0f;

// Indexed by opcode, so the order must follow SndScriptOp. A length counts the opcode byte itself:
// 2 is an opcode and a register number, 3 adds a 16-bit jump target, 5 a 32-bit constant. A new
// command left out here would get length 0, which ends the script.
constexpr uint8_t OP_LENGTH[SND_SCRIPT_OPS] = {
    2, 2, 5, 1, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

class CScriptCode final : public HandleObject {
public:
    std::vector<uint8_t>  code;
    std::vector<char16_t> names;   // each name ends with a zero
    std::vector<uint32_t> starts;  // of each name in names
    char16_t folder[SND_CACHE_NAME_CHARS + 1] = {};
};

class CScriptContext final : public HandleObject {
public:
    ~CScriptContext() override;

    // The context's own duplicate of the caller's handle. It keeps the object behind the raw
    // pointer code alive until the destructor closes it, even if the caller closes its handle
    // first.
    HSndScriptCode       codeHandle = nullptr;
    CScriptCode*         code = nullptr;
    // Built up by the set commands between two plays; position and distanceScale start with the
    // values of the scripted sound itself.
    SndPlayInfo          request;
    std::vector<HSound>  children;
    HMusic               music = nullptr;
    bool                 environmentRequest = false;
    int32_t              environmentIndex = -1;
    uint32_t             baseFlags = 0;
    uint32_t             mode3d = MODE_FROM_CATEGORY;
    // Byte offset of the next command. A negative value means the script has ended, though its
    // children may still be playing.
    int32_t              pc = 0;
    uint32_t             stackCount = 0;
    // A pop only lowers stackCount and leaves the value in its slot, which is why Pop on an empty
    // stack can still return what was last stored at the bottom.
    int32_t              stack[SND_SCRIPT_STACK] = {};
    int32_t              registers[SND_SCRIPT_REGISTERS] = {};
    std::unordered_map<uint32_t, int32_t> params;

    // A full stack drops the new value and the script runs on: after 32 pushes the 33rd is lost.
    void Push(int32_t v) {
        if (stackCount < SND_SCRIPT_STACK)
            stack[stackCount++] = v;
    }
    // An empty stack yields its bottom slot and stays empty.
    int32_t Pop() { return stackCount ? stack[--stackCount] : stack[0]; }
    // Gives a writable slot even on an empty stack by bringing the bottom one back into use.
    // CmdAdd with only 5 on the stack pops it, gets the same slot back and leaves 10.
    int32_t& Top() {
        if (!stackCount)
            stackCount = 1;
        return stack[stackCount - 1];
    }
    void CloseChildren();
};

CScriptCode* CodeOf(HSndScriptCode h) {
    return static_cast<CScriptCode*>(HandleGetObject(HandleRecOf(h), CODE_KEY));
}

CScriptContext* ContextOf(HSndScriptContext h) {
    ASSERTMSG(h, "context");
    auto* c = static_cast<CScriptContext*>(HandleGetObject(HandleRecOf(h), CONTEXT_KEY));
    ASSERTMSG(c, "context");
    return c;
}

// Leaves the list empty and music null, so stop, reset and the destructor may each call it, in any
// order, without closing a handle twice.
void CScriptContext::CloseChildren() {
    for (HSound h : children)
        SoundClose(h);
    children.clear();
    if (music) {
        SndMusicClose(music);
        music = nullptr;
    }
}

CScriptContext::~CScriptContext() {
    CloseChildren();
    if (codeHandle)
        HandleClose(HandleRecOf(codeHandle));
}

// Scaled operand: the popped value / 100, or the range's low end outside it.
float Scaled(CScriptContext* c, float lo, float hi) {
    float v = (float)c->Pop() / 100.0f;
    // Values outside the range don't go to the nearest end: a volume of 150 gives 1.5 and so 0.0,
    // silence instead of full volume. A pitch of 10 gives 0.1 and becomes 0.2.
    return v >= lo && v <= hi ? v : lo;
}

template <class T>
void AddKey(SndEnvelope<T>* envelope, T value, uint32_t time) {
    auto& keys = envelope->keys;
    // SndEnvelope::Step walks the keys forward only, so they must be in time order. A key earlier
    // than the last one is dropped; one at the same time is kept and makes a jump.
    if (!keys.empty() && time < keys.back().time)
        return;
    // An envelope has to have a value from the start. A first key of -500 at 200 ms is stored
    // twice, at 0 and at 200, and so holds -500 until then.
    if (keys.empty() && time != 0)
        envelope->Add(value, 0);
    envelope->Add(value, time);
}

// The name of sample i as the cache opens it; false when there is none.
bool ResolveName(CScriptContext* c, int32_t index, char16_t out[SND_CACHE_NAME_CHARS + 1]) {
    CScriptCode* code = c->code;
    // The index is a number the script computed, so negative and too large values are expected
    // here and simply mean that nothing plays.
    if (index < 0 || (uint32_t)index >= code->starts.size())
        return false;
    const char16_t* name = code->names.data() + code->starts[(uint32_t)index];
    if (code->folder[0])
        return PathCombine(out, code->folder, name, SND_CACHE_NAME_CHARS + 1);
    StrCopy(out, name, SND_CACHE_NAME_CHARS + 1);
    return true;
}

void PlayMusic(CScriptContext* c, int32_t index) {
    char16_t name[SND_CACHE_NAME_CHARS + 1];
    // Resolving the name comes first, so that an index without a name leaves the current music
    // playing and the request unchanged.
    if (!ResolveName(c, index, name))
        return;
    SoundPlayRequest& r = c->request.req;
    r.flags = (r.flags & ~0xCu) | SND_TYPE_MUSIC;
    if (c->music)
        SndMusicClose(c->music);
    c->music = SndMusicPlay(name, c->request);
}

void PlaySample(CScriptContext* c, int32_t index) {
    SoundPlayRequest& r = c->request.req;
    // A request whose type is music, for instance after CmdSetCategory, takes the music path
    // instead of becoming a child. The three parameters are set to zero so that those of an
    // earlier CmdPlayMusic don't carry over.
    if ((r.flags & SND_TYPE_MASK) == SND_TYPE_MUSIC) {
        r.flags |= SND_FLAG_MUSIC_FILE;
        SndMusicSetParams(0, 0, 0);
        PlayMusic(c, index);
        return;
    }
    if (c->mode3d == MODE_FROM_CATEGORY) {
        const SndCategory* category = SndCategoryFind((r.flags & SND_FLAG_CATEGORY) ? r.category : SND_CATEGORY_FALLBACK);
        c->mode3d = (uint32_t)category->mode3d < MODE_FROM_CATEGORY ? (uint32_t)category->mode3d : 0;
        r.flags |= MODE_FLAGS[c->mode3d];
    }
    char16_t name[SND_CACHE_NAME_CHARS + 1];
    if (!ResolveName(c, index, name))
        return;
    // SndPlay gets a pointer to a copy, so whatever it does to the info can't reach the context's
    // request. A null handle isn't stored, which keeps the children list free of entries that
    // SndScriptRun would have to skip.
    SndPlayInfo info = c->request;
    if (HSound h = SndPlay(name, &info))
        c->children.push_back(h);
}

// Clears flags and keys but not the numbers. An old volume or category remains in the request, yet
// SndSoundCreate replaces both when their flags are missing. distanceScale and position carry on
// to the next child.
void ResetRequest(CScriptContext* c) {
    c->request.req.flags = c->baseFlags;
    c->request.volume.keys.clear();
    c->request.pan.keys.clear();
    c->request.pitch.keys.clear();
}

int32_t RandomOther(int32_t a, int32_t b, int32_t last) {
    RandomLcg* rng = SndScriptRandom();
    int32_t lo = std::min(a, b), hi = std::max(a, b);
    // Computed in 64 bits because lo and hi may be at opposite ends of the int32_t range, where hi
    // - lo would overflow 32 bits.
    int64_t r = RandomLcgRange(rng, lo, hi);
    if (r == last) {
        // At least 1, as a range of one or two values would otherwise give a modulus of zero or
        // less.
        int64_t span = std::max<int64_t>((int64_t)hi - lo - 1, 1);
        r += 1 + (int64_t)((uint32_t)RandomLcgNext(rng) % (uint64_t)span);
        // Wraps round to the low end. With the range 1 to 4 and last 4, a step of 1 gives 5, and 5
        // + 1 - 4 - 1 = 1. A range of a single value comes back to that value, so the result can
        // then equal last.
        if (r > hi)
            r += (int64_t)lo - hi - 1;
    }
    return (int32_t)(uint32_t)(uint64_t)r;
}

bool HasLiving(const CScriptContext* c) {
    return !c->children.empty() || c->music;
}

// Operands are stored low byte first and at any offset, so they are put together byte by byte:
// 0x34 0x12 gives 0x1234.
uint16_t Operand16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

int32_t Operand32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Runs one command; true when the run returns now with *delay.
bool Execute(CScriptContext* c, uint8_t op, const uint8_t* operands, uint32_t next, uint32_t* delay) {
    SoundPlayRequest& r = c->request.req;
    // SndScriptRun has already moved pc past this command, so only jumps, ends and CmdWaitChildren
    // write it; all other commands just fall through to the next one.
    switch (op) {
        case CmdPushReg:
            c->Push(c->registers[operands[0] < SND_SCRIPT_REGISTERS ? operands[0] : 0]);
            break;
        case CmdStoreReg:
            // Stores without popping: the value stays on the stack for the next command.
            c->registers[operands[0] < SND_SCRIPT_REGISTERS ? operands[0] : 0] = c->Top();
            break;
        case CmdPushInt:
            c->Push(Operand32(operands));
            break;
        case CmdPop:
        case CmdDiscard:
            if (c->stackCount)
                --c->stackCount;
            break;
        case CmdAdd:
        case CmdSub:
        case CmdLess:
        case CmdEqual:
        case CmdNotEqual: {
            // The top of the stack is the right-hand operand and the result replaces the left one:
            // pushing 3, then 5, then CmdLess tests 3 < 5 and leaves 1.
            int32_t a = c->Pop();
            int32_t& b = c->Top();
            switch (op) {
                // Added as unsigned, since a script's sum may overflow and signed overflow is
                // undefined in C++; the result wraps.
                case CmdAdd: b = (int32_t)((uint32_t)b + (uint32_t)a); break;
                case CmdSub: b = (int32_t)((uint32_t)b - (uint32_t)a); break;
                case CmdLess: b = b < a; break;
                case CmdEqual: b = b == a; break;
                default: b = b != a; break;
            }
            break;
        }
        case CmdJumpIfZero:
            if (c->Pop() == 0)
                c->pc = Operand16(operands);
            break;
        case CmdJumpIfNotZero:
            if (c->Pop() != 0)
                c->pc = Operand16(operands);
            break;
        case CmdJump:
            c->pc = Operand16(operands);
            break;
        case CmdEnd:
            c->pc = -1;
            break;
        case CmdWait: {
            // Must be read before the pop, which would return a leftover value from an empty stack
            // and make it look like a real wait time.
            bool empty = c->stackCount == 0;
            int32_t t = c->Pop();
            bool valid = t >= 1 && t <= (int32_t)SND_SCRIPT_WAIT_MAX;
            // A missing or invalid time ends the script, but still returns a delay of at least 1:
            // 0 would tell the caller to destroy the sound at once, together with its children.
            // The next run then lingers or ends.
            if (empty || !valid)
                c->pc = -1;
            *delay = valid ? (uint32_t)t : 1;
            return true;
        }
        case CmdRandom: {
            // The two bounds may be pushed in either order.
            int32_t a = c->Pop(), b = c->Pop();
            c->Push(RandomLcgRange(SndScriptRandom(), std::min(a, b), std::max(a, b)));
            break;
        }
        case CmdPlay:
            PlaySample(c, c->Pop());
            ResetRequest(c);
            break;
        case CmdSetPan:
            r.pan = Scaled(c, -1.0f, 1.0f);
            r.flags |= SND_FLAG_PAN;
            break;
        case CmdSetVolume:
            r.volume = SoundToMillibels(Scaled(c, 0.0f, 1.0f));
            r.flags |= SND_FLAG_VOLUME;
            break;
        case CmdSetPitch:
            r.pitch = Scaled(c, 0.2f, 2.0f);
            r.flags |= SND_FLAG_PITCH;
            break;
        case CmdSet3dMode: {
            // A negative mode is as far out of range as a large one.
            uint32_t m = (uint32_t)c->Pop();
            if (m < MODE_FROM_CATEGORY && (m == 0 || !(r.flags & SND_FLAG_PAN)))
                r.flags |= MODE_FLAGS[m];
            break;
        }
        case CmdSetLoop: {
            int32_t t = c->Pop();
            // A time other than 0 loops for that many ms, which SndSoundsCheckFinished measures; 0
            // asks for an endless loop, refused when baseFlags hold SND_FLAG_NO_HANDLE_INTERNAL.
            r.loopTime = t;
            if (t)
                r.flags |= SND_FLAG_LOOP_TIMED;
            else if (!(c->baseFlags & SND_FLAG_NO_HANDLE_INTERNAL))
                r.flags |= SND_FLAG_LOOPING;
            break;
        }
        case CmdVolumeKey: {
            r.flags |= SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_VOLUME;
            // The value is on top of the stack with its time below it, so a script pushes the time
            // first. CmdPanKey and CmdPitchKey pop in the same order.
            int32_t v = c->Pop();
            if (v < SND_MIN_MILLIBELS || v > 0)
                v = SND_MIN_MILLIBELS;
            AddKey(&c->request.volume, v, (uint32_t)c->Pop());
            break;
        }
        case CmdPanKey: {
            r.flags |= SND_FLAG_PAN_ENVELOPE | SND_FLAG_PAN;
            float v = Scaled(c, -1.0f, 1.0f);
            AddKey(&c->request.pan, v, (uint32_t)c->Pop());
            break;
        }
        case CmdPitchKey: {
            r.flags |= SND_FLAG_PITCH_ENVELOPE | SND_FLAG_PITCH;
            float v = Scaled(c, 0.2f, 2.0f);
            AddKey(&c->request.pitch, v, (uint32_t)c->Pop());
            break;
        }
        case CmdSetVolumeMb: {
            int32_t v = c->Pop();
            r.volume = v < SND_MIN_MILLIBELS || v > 0 ? SND_MIN_MILLIBELS : v;
            r.flags |= SND_FLAG_VOLUME;
            break;
        }
        case CmdSetCategory:
            r.category = (uint32_t)c->Pop();
            // The category also decides the sound type, so the old type bits have to be cleared
            // before the new ones are put in.
            r.flags = (r.flags & ~SND_TYPE_MASK) | SND_FLAG_CATEGORY | (uint32_t)SndCategoryFind(r.category)->soundType;
            break;
        case CmdPushEventId:
            c->Push(SoundGetParam(SND_PARAM_MUSIC_EVENT));
            break;
        case CmdPlayMusic: {
            int32_t i = c->Pop();
            int32_t p1 = c->Pop(), p2 = c->Pop(), p3 = c->Pop();
            SndMusicSetParams(p1, p2, p3);
            PlayMusic(c, i);
            break;
        }
        case CmdWaitChildren:
            if (HasLiving(c)) {
                // Steps back onto this command, whose length is 1, so each later run repeats the
                // test until no child and no music is left.
                c->pc = (int32_t)(next - 1);
                *delay = SND_SCRIPT_CHILD_WAIT;
                return true;
            }
            break;
        case CmdSetEnvironment:
            c->environmentIndex = c->Pop();
            c->environmentRequest = true;
            break;
        case CmdPushMusicPlaying:
            c->Push(c->music && SndMusicIsPlaying(c->music) ? 1 : 0);
            break;
        case CmdStopMusic:
            SndMusicStopAll();
            break;
        case CmdSetMusicState:
            SoundSetMusicState(c->Pop(), 0);
            break;
        case CmdPushImportant:
            // Pushes the flag bit itself, not 1, so a script should test it against zero.
            c->Push((int32_t)(r.flags & SND_FLAG_IMPORTANT));
            break;
        case CmdPushEventArg:
            c->Push(SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG));
            break;
        case CmdTestEventArg: {
            // Keeps the shift within 0 to 31, as shifting a 32-bit value further is undefined; 35
            // tests bit 3. The result is the bit's value, 8 in that case, not 1.
            uint32_t n = (uint32_t)c->Pop() & 31;
            c->Push((int32_t)((uint32_t)SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG) & (1u << n)));
            break;
        }
        case CmdSetLevelMeter:
            r.flags |= SND_FLAG_LEVEL_METER;
            break;
        case CmdNotify:
            SoundNotify((uint32_t)c->Pop());
            break;
        case CmdFadeMusic:
            SndMusicFade((uint32_t)c->Pop());
            break;
        case CmdRandomOther: {
            int32_t a = c->Pop(), b = c->Pop(), last = c->Pop();
            c->Push(RandomOther(a, b, last));
            break;
        }
        case CmdFadeType: {
            int32_t type = c->Pop(), p = c->Pop(), t = c->Pop();
            // The fade call asserts both: a script's values are brought into range.
            if (type >= 0 && type < (int32_t)SND_NUM_TYPES)
                SoundFadeType((uint32_t)type, (float)std::clamp(p, 0, 100) / 100.0f, (uint32_t)t);
            break;
        }
        case CmdFadeEnvironment: {
            int32_t p = c->Pop(), t = c->Pop();
            SndEnvironmentFade((float)std::clamp(p, 0, 100) / 100.0f, (uint32_t)t);
            break;
        }
        case CmdSetDistance: {
            // A negative distance is invalid to every device: 0 is the default scale.
            int32_t d = c->Pop();
            // Scripts count in steps of DISTANCE_UNIT: 10 gives a scale of 120.
            r.distanceScale = d > 0 ? DISTANCE_UNIT * (float)d : 0.0f;
            break;
        }
        case CmdSetScriptParam: {
            int32_t key = c->Pop(), value = c->Pop();
            c->params[(uint32_t)key] = value;
            break;
        }
        case CmdGetScriptParam: {
            // A key that was never set reads as 0 and isn't added to the map.
            auto it = c->params.find((uint32_t)c->Pop());
            c->Push(it == c->params.end() ? 0 : it->second);
            break;
        }
        case CmdSetParam: {
            int32_t key = c->Pop(), value = c->Pop();
            SoundSetParam((uint32_t)key, value);
            break;
        }
        case CmdGetParam:
            c->Push(SoundGetParam((uint32_t)c->Pop()));
            break;
        default:
            c->pc = -1;
            break;
    }
    return false;
}

}  // namespace

uint32_t SndScriptOpLength(uint8_t op) {
    return op < SND_SCRIPT_OPS ? OP_LENGTH[op] : 0;
}

HSndScriptCode SndScriptCodeCreate(const char16_t fileName[], HRiff riff) {
    uint32_t codeBytes = 0, nameBytes = 0;
    const uint8_t* code = RiffChunkLockRead(riff, SND_SCRIPT_CHUNK_CODE, &codeBytes);
    CScriptCode* c = new CScriptCode;
    if (code) {
        c->code.assign(code, code + codeBytes);
        RiffChunkUnlockRead(riff, SND_SCRIPT_CHUNK_CODE);
    }
    // Code without an end of its own stops here instead of running past its last byte, and a
    // missing chunk becomes a script of this one command.
    c->code.push_back(CmdEnd);
    const uint8_t* names = RiffChunkLockRead(riff, SND_SCRIPT_CHUNK_NAMES, &nameBytes);
    // A chunk of odd size, or one without a final zero, ends its last name at
    // the chunk's end.
    uint32_t chars = nameBytes / 2;
    // A name starts at 0 and after each zero: the characters a, 0, b, c, 0 give starts 0 and 2.
    // Since names grows by one per step, i is also the index in names.
    for (uint32_t i = 0; i < chars; ++i) {
        if (i == 0 || c->names.back() == 0)
            c->starts.push_back(i);
        c->names.push_back((char16_t)(names[2 * i] | names[2 * i + 1] << 8));
    }
    if (!c->names.empty() && c->names.back() != 0)
        c->names.push_back(0);
    if (names)
        RiffChunkUnlockRead(riff, SND_SCRIPT_CHUNK_NAMES);
    // Names are relative to the script's folder, unless it came by file id.
    if (fileName && !FileNameToId(fileName)) {
        StrCopy(c->folder, fileName, SND_CACHE_NAME_CHARS + 1);
        char16_t* slash = nullptr;
        for (char16_t* p = c->folder; *p; ++p)
            if (*p == u'/' || *p == u'\\')
                slash = p;
        // Keeps the separator itself, so snd/door becomes snd/. Without one the folder is empty
        // and ResolveName uses the names as they are.
        if (slash)
            slash[1] = 0;
        else
            c->folder[0] = 0;
    }
    return reinterpret_cast<HSndScriptCode>(HandleCreate(c, "HSndScriptCode", CODE_KEY, nullptr, nullptr));
}

void SndScriptCodeClose(HSndScriptCode code) {
    HandleCloseOpt(HandleRecOf(code));
}

uint32_t SndScriptCodeNameCount(HSndScriptCode code) {
    return (uint32_t)CodeOf(code)->starts.size();
}

const char16_t* SndScriptCodeName(HSndScriptCode code, uint32_t index) {
    CScriptCode* c = CodeOf(code);
    return index < c->starts.size() ? c->names.data() + c->starts[index] : nullptr;
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float position[3], float distanceScale,
                                         uint32_t flags) {
    CScriptContext* c = new CScriptContext;
    c->codeHandle = reinterpret_cast<HSndScriptCode>(HandleDuplicate(HandleRecOf(code)));
    c->code = CodeOf(code);
    c->baseFlags = (flags & CHILD_FLAGS_KEPT) | CHILD_TYPE;
    c->request.req.flags = c->baseFlags;
    std::copy(position, position + 3, c->request.req.position);
    c->request.req.distanceScale = distanceScale;
    return reinterpret_cast<HSndScriptContext>(
        HandleCreate(c, "HSndScriptContext", CONTEXT_KEY, nullptr, nullptr));
}

void SndScriptContextClose(HSndScriptContext context) {
    HandleCloseOpt(HandleRecOf(context));
}

uint32_t SndScriptRun(HSndScriptContext context) {
    CScriptContext* c = ContextOf(context);
    // A finished child is replaced by the last one, so i stays where it is to check the child
    // moved in. The order of children has no meaning.
    for (size_t i = 0; i < c->children.size();) {
        if (SoundIsPlaying(c->children[i])) {
            ++i;
            continue;
        }
        SoundClose(c->children[i]);
        c->children[i] = c->children.back();
        c->children.pop_back();
    }
    if (c->music && !SndMusicIsPlaying(c->music)) {
        SndMusicClose(c->music);
        c->music = nullptr;
    }
    const std::vector<uint8_t>& code = c->code->code;
    for (uint32_t n = 0; n < SND_SCRIPT_RUN_LIMIT && c->pc >= 0; ++n) {
        uint32_t pc = (uint32_t)c->pc;
        // A jump beyond the code ends the script here.
        if (pc >= code.size()) {
            c->pc = -1;
            break;
        }
        uint8_t op = code[pc];
        uint32_t length = SndScriptOpLength(op);
        // Ends the script on an unknown opcode, and on a command whose operands would reach beyond
        // the code, before Execute reads them.
        if (!length || pc + length > code.size()) {
            c->pc = -1;
            break;
        }
        c->pc = (int32_t)(pc + length);
        uint32_t delay = 0;
        if (Execute(c, op, &code[pc + 1], pc + length, &delay))
            return delay;
        // A script that runs 499 commands without waiting is ended, so a loop without CmdWait
        // can't hang the caller.
        if (n + 1 == SND_SCRIPT_RUN_LIMIT)
            c->pc = -1;
    }
    // The script is over, but its children need the context to stay: it asks to be run every 100
    // ms until they have finished, then returns 0.
    return HasLiving(c) ? SND_SCRIPT_LINGER : 0;
}

// The fade has to be started before the handles are closed. With pc at -1 and no children left,
// the next run returns 0.
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs) {
    CScriptContext* c = ContextOf(context);
    for (HSound h : c->children)
        SoundStop(h, fadeMs);
    c->CloseChildren();
    c->pc = -1;
}

// Starts the program over but keeps the script parameters, the request and the environment index,
// as only pc, stack and registers are cleared.
void SndScriptReset(HSndScriptContext context) {
    CScriptContext* c = ContextOf(context);
    c->CloseChildren();
    c->pc = 0;
    c->stackCount = 0;
    std::fill(std::begin(c->stack), std::end(c->stack), 0);
    std::fill(std::begin(c->registers), std::end(c->registers), 0);
}

void SndScriptSetPosition(HSndScriptContext context, const float position[3]) {
    CScriptContext* c = ContextOf(context);
    // Kept in the request as well, so children played later start at the new position.
    std::copy(position, position + 3, c->request.req.position);
    for (HSound h : c->children)
        SoundSetPosition(h, position);
}

void SndScriptSetVolume(HSndScriptContext context, float volume) {
    CScriptContext* c = ContextOf(context);
    for (HSound h : c->children)
        SoundSetHandleVolume(h, volume);
    if (c->music)
        SndMusicSetVolume(c->music, volume);
}

float SndScriptGetLevel(HSndScriptContext context) {
    CScriptContext* c = ContextOf(context);
    for (HSound h : c->children)
        if (float level = SoundGetLevel(h))
            return level;
    return 0.0f;
}

int32_t SndScriptGetEnvironmentIndex(HSndScriptContext context) {
    return ContextOf(context)->environmentIndex;
}

// Reads and clears in one step, so that one CmdSetEnvironment leads to one join in
// SndSoundsRunScripts.
bool SndScriptTakeEnvironmentRequest(HSndScriptContext context) {
    CScriptContext* c = ContextOf(context);
    bool request = c->environmentRequest;
    c->environmentRequest = false;
    return request;
}

void SndScriptSetParam(HSndScriptContext context, uint32_t key, int32_t value) {
    ContextOf(context)->params[key] = value;
}

void SndScriptGetState(HSndScriptContext context, SndScriptState* s) {
    CScriptContext* c = ContextOf(context);
    const SoundPlayRequest& r = c->request.req;
    s->pc = c->pc;
    s->stackCount = c->stackCount;
    std::copy(std::begin(c->stack), std::end(c->stack), s->stack);
    std::copy(std::begin(c->registers), std::end(c->registers), s->registers);
    // After a CmdPlay these are the base flags again, and the key counts are 0, because the play
    // resets the request.
    s->childFlags = r.flags;
    s->children = (uint32_t)c->children.size();
    s->music = c->music != nullptr;
    s->pan = r.pan;
    s->pitch = r.pitch;
    s->distanceScale = r.distanceScale;
    s->volume = r.volume;
    s->loopTime = r.loopTime;
    s->category = r.category;
    s->volumeKeys = (uint32_t)c->request.volume.keys.size();
    s->panKeys = (uint32_t)c->request.pan.keys.size();
    s->pitchKeys = (uint32_t)c->request.pitch.keys.size();
}
