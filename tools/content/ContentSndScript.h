// Sound scripts: a chunked container of type 8 with chunk 1, the sample names
// (UTF-16 little-endian, each ended by a zero character, one after another),
// and chunk 2, the byte code: commands of one opcode byte and their operands
// (little-endian). The opcodes are numbered here as the format defines them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

enum ContentSndOp : uint8_t {
    SND_OP_PUSH_REG = 0, SND_OP_STORE_REG = 1, SND_OP_PUSH_INT = 2, SND_OP_POP = 3, SND_OP_ADD = 4,
    SND_OP_SUB = 5, SND_OP_LESS = 6, SND_OP_JUMP_IF_ZERO = 7, SND_OP_JUMP_IF_NOT_ZERO = 8, SND_OP_JUMP = 9,
    SND_OP_END = 10, SND_OP_WAIT = 11, SND_OP_RANDOM = 12, SND_OP_PLAY = 13, SND_OP_SET_PAN = 14,
    SND_OP_SET_VOLUME = 15, SND_OP_SET_PITCH = 16, SND_OP_SET_3D_MODE = 17, SND_OP_DISCARD = 18,
    SND_OP_SET_LOOP = 19, SND_OP_VOLUME_KEY = 20, SND_OP_PAN_KEY = 21, SND_OP_PITCH_KEY = 22,
    SND_OP_SET_VOLUME_MB = 23, SND_OP_SET_CATEGORY = 24, SND_OP_PUSH_EVENT_ID = 25, SND_OP_PLAY_MUSIC = 26,
    SND_OP_WAIT_CHILDREN = 27, SND_OP_EQUAL = 28, SND_OP_SET_ENVIRONMENT = 29, SND_OP_PUSH_MUSIC_PLAYING = 30,
    SND_OP_STOP_MUSIC = 31, SND_OP_SET_MUSIC_STATE = 32, SND_OP_PUSH_IMPORTANT = 33, SND_OP_PUSH_EVENT_ARG = 34,
    SND_OP_TEST_EVENT_ARG = 35, SND_OP_SET_LEVEL_METER = 36, SND_OP_NOTIFY = 37, SND_OP_FADE_MUSIC = 38,
    SND_OP_RANDOM_OTHER = 39, SND_OP_NOT_EQUAL = 40, SND_OP_FADE_TYPE = 41, SND_OP_FADE_ENVIRONMENT = 42,
    SND_OP_SET_DISTANCE = 43, SND_OP_SET_SCRIPT_PARAM = 44, SND_OP_GET_SCRIPT_PARAM = 45, SND_OP_SET_PARAM = 46,
    SND_OP_GET_PARAM = 47,
};

// Byte code, a command at a time.
class ContentSndCode {
public:
    ContentSndCode& Op(ContentSndOp op);
    ContentSndCode& Reg(ContentSndOp op, uint8_t reg);     // push or store a register
    ContentSndCode& Push(int32_t value);
    ContentSndCode& Jump(ContentSndOp op, uint16_t target);  // the three jumps
    // The offset of the next command (a jump target).
    uint16_t Here() const { return uint16_t(bytes.size()); }
    ContentBytes bytes;
};

struct ContentSndScript {
    std::vector<std::u16string> names;
    ContentBytes code;
};

// An archive file's name as a script names its sample: the id less one in
// two characters from U+0100, the low 65280 first.
std::u16string ContentSndArchiveName(uint32_t fileId);
// The names chunk as written: each name and its zero.
ContentBytes ContentSndScriptNames(const std::vector<std::u16string>& names);
void ContentSndScriptFile(const ContentSndScript& script, ContentBytes* out);
// Scripts of the game: arg 0 plays one of its samples at random, a
// different one each time, every 1 to 3 seconds, at a random pitch and
// volume, forever; arg 1 chooses a reverb preset and plays a looping
// ambience under it until stopped; arg 2 starts music, fades it after a
// wait and stops it; arg 3 | id << 8 plays the archive file id as music for
// as long as it plays.
void ContentWriteSndScript(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentSndScriptFault : uint32_t {
    CONTENT_SND_SCRIPT_ODD_NAMES,       // a names chunk of odd size
    CONTENT_SND_SCRIPT_UNTERMINATED,    // the last name has no zero
    CONTENT_SND_SCRIPT_OPERAND_CUT,     // a push whose operand runs past the code
    CONTENT_SND_SCRIPT_BAD_OPCODE,      // opcode 48 and 255
    CONTENT_SND_SCRIPT_JUMP_BEYOND,     // a jump past the code's end
    CONTENT_SND_SCRIPT_NO_CODE,         // names but no code chunk
    CONTENT_SND_SCRIPT_UNDERFLOW,       // every command on an empty stack
    CONTENT_SND_SCRIPT_FAULTS,
};
void ContentWriteSndScriptMalformed(ContentSndScriptFault fault, ContentBytes* out);
