/*
 * Assembles sound scripts as byte code and wraps them, with their sample names, in a chunked
 * container. ContentSndCode appends one command per call and returns itself, so a chain of calls
 * reads in the order the script runs. The normal writer picks a script by the low byte of its
 * argument and passes it to ContentSndScriptFile. The malformed writer builds the two chunks
 * itself, because it damages their bytes after they are encoded.
 */
#include "content/ContentSndScript.h"

#include "content/ContentPlain.h"

namespace {

constexpr uint32_t CHUNK_NAMES = 1;
constexpr uint32_t CHUNK_CODE  = 2;

}  // namespace

std::u16string ContentSndArchiveName(uint32_t fileId) {
    // Id 1 gives U+0100 U+0100, id 65280 gives U+FFFF U+0100 and id 65281 gives U+0100 U+0101.
    // Adding 256 keeps both characters clear of zero, which would end the name early. Ids start at
    // 1, since 0 would wrap round.
    return {char16_t((fileId - 1) % 65280 + 256), char16_t((fileId - 1) / 65280 + 256)};
}

ContentSndCode& ContentSndCode::Op(ContentSndOp op) {
    ContentPut8(&bytes, op);
    return *this;
}

ContentSndCode& ContentSndCode::Reg(ContentSndOp op, uint8_t reg) {
    ContentPut8(&bytes, op);
    ContentPut8(&bytes, reg);
    return *this;
}

ContentSndCode& ContentSndCode::Push(int32_t value) {
    ContentPut8(&bytes, SND_OP_PUSH_INT);
    // A negative value goes out as its two's complement, so -1 is four bytes of 0xFF after the
    // opcode.
    ContentPut32(&bytes, uint32_t(value));
    return *this;
}

ContentSndCode& ContentSndCode::Jump(ContentSndOp op, uint16_t target) {
    ContentPut8(&bytes, op);
    ContentPut16(&bytes, target);
    return *this;
}

ContentBytes ContentSndScriptNames(const std::vector<std::u16string>& names) {
    ContentBytes out;
    for (const std::u16string& name : names) {
        for (char16_t c : name)
            ContentPut16(&out, uint16_t(c));
        ContentPut16(&out, 0);
    }
    return out;
}

void ContentSndScriptFile(const ContentSndScript& script, ContentBytes* out) {
    ContentRiffBegin(out, CONTENT_RIFF_TYPE_PLAIN);
    ContentRiffChunk(out, CHUNK_NAMES, ContentSndScriptNames(script.names));
    ContentRiffChunk(out, CHUNK_CODE, script.code);
}

void ContentWriteSndScript(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    ContentSndScript s;
    ContentSndCode c;
    // The upper bits are free for a file id, which case 3 reads. A low byte other than 1, 2 or 3
    // gets the random player.
    switch (arg & 0xFF) {
        default: {
            // Register 0 holds the last sample played.
            uint32_t count = 2 + rng.Below(3);
            for (uint32_t i = 0; i < count; ++i)
                s.names.push_back(u"step" + std::u16string(1, char16_t(u'a' + i)) + u".mp3");
            // The start value -1 matches no sample, so the first pick is free to be any of them.
            // This setup takes 8 bytes and stays outside the loop, which therefore begins at
            // offset 8.
            c.Push(-1).Reg(SND_OP_STORE_REG, 0).Op(SND_OP_POP);
            uint16_t loop = c.Here();
            // Pushes the last sample, the lowest index and the highest. At least two names are
            // needed for a different one to exist, hence the 2 in the count.
            c.Reg(SND_OP_PUSH_REG, 0).Push(0).Push(int32_t(count - 1)).Op(SND_OP_RANDOM_OTHER);
            // No pop follows here, unlike in the setup: the stored index stays on the stack until
            // the play command takes it.
            c.Reg(SND_OP_STORE_REG, 0);
            c.Push(80).Push(120).Op(SND_OP_RANDOM).Op(SND_OP_SET_PITCH);
            c.Push(60).Push(100).Op(SND_OP_RANDOM).Op(SND_OP_SET_VOLUME);
            c.Op(SND_OP_PLAY);
            c.Push(1000).Push(3000).Op(SND_OP_RANDOM).Op(SND_OP_WAIT);
            c.Jump(SND_OP_JUMP, loop);
            break;
        }
        case 1:
            s.names = {u"wind.mp3"};
            c.Push(int32_t(rng.Below(6))).Op(SND_OP_SET_ENVIRONMENT);
            c.Push(0).Op(SND_OP_SET_LOOP);
            c.Push(2).Op(SND_OP_SET_3D_MODE);
            c.Push(0).Push(-1500).Op(SND_OP_VOLUME_KEY).Push(2000).Push(0).Op(SND_OP_VOLUME_KEY);
            c.Push(0).Op(SND_OP_PLAY);
            c.Op(SND_OP_WAIT_CHILDREN).Op(SND_OP_END);
            break;
        case 2:
            s.names = {u"theme.mp3"};
            c.Push(0).Push(0).Push(int32_t(rng.Below(8))).Push(0).Op(SND_OP_PLAY_MUSIC);
            c.Push(int32_t(5000 + rng.Below(5000))).Op(SND_OP_WAIT);
            c.Push(1500).Op(SND_OP_FADE_MUSIC);
            c.Push(2000).Op(SND_OP_WAIT);
            c.Op(SND_OP_STOP_MUSIC).Op(SND_OP_END);
            break;
        case 3: {
            // Music stops when its script ends: the script lives while it plays.
            s.names = {ContentSndArchiveName(arg >> 8)};
            c.Push(0).Push(0).Push(0).Push(0).Op(SND_OP_PLAY_MUSIC);
            uint16_t loop = c.Here();
            c.Op(SND_OP_PUSH_MUSIC_PLAYING);
            size_t target = c.Here() + 1u;  // the jump's operand, set once the end is known
            c.Jump(SND_OP_JUMP_IF_ZERO, 0).Push(500).Op(SND_OP_WAIT).Jump(SND_OP_JUMP, loop);
            // Writes the operand low byte first. Here the jump sits at offset 22, its operand at
            // 23, and the end command at 34, so the bytes become 34 and 0.
            c.bytes[target]     = uint8_t(c.Here());
            c.bytes[target + 1] = uint8_t(c.Here() >> 8);
            c.Op(SND_OP_END);
            break;
        }
    }
    s.code = c.bytes;
    ContentSndScriptFile(s, out);
}

void ContentWriteSndScriptMalformed(ContentSndScriptFault fault, ContentBytes* out) {
    ContentSndScript s;
    s.names = {u"a.mp3", u"b.mp3"};
    ContentSndCode c;
    c.Push(1).Op(SND_OP_PLAY).Push(500).Op(SND_OP_WAIT);
    ContentBytes names = ContentSndScriptNames(s.names);
    switch (fault) {
        case CONTENT_SND_SCRIPT_ODD_NAMES:
            // Adds one byte to the 24 of two names, so the last character is half there.
            names.push_back('c');
            break;
        case CONTENT_SND_SCRIPT_UNTERMINATED:
            names.resize(names.size() - 2);
            break;
        case CONTENT_SND_SCRIPT_OPERAND_CUT:
            c.Push(7);
            // Leaves two of the operand's four bytes.
            c.bytes.resize(c.bytes.size() - 2);
            break;
        case CONTENT_SND_SCRIPT_BAD_OPCODE:
            // 48 is the first number after the highest opcode, 47.
            ContentPut8(&c.bytes, 48);
            ContentPut8(&c.bytes, 255);
            break;
        case CONTENT_SND_SCRIPT_JUMP_BEYOND:
            c.Jump(SND_OP_JUMP, 0xFFF0);
            break;
        case CONTENT_SND_SCRIPT_UNDERFLOW:
            c.bytes.clear();
            // Runs through the opcodes in order. Each jump targets the command right after itself,
            // so one at offset 10 gets 13, and execution goes on whether or not it is taken.
            // Integer pushes are left out because they would fill the stack, and the end command
            // because it would stop the run early.
            for (uint8_t op = 0; op < 48; ++op) {
                if (op == SND_OP_PUSH_REG || op == SND_OP_STORE_REG)
                    c.Reg(ContentSndOp(op), 200);
                else if (op == SND_OP_JUMP_IF_ZERO || op == SND_OP_JUMP_IF_NOT_ZERO || op == SND_OP_JUMP)
                    c.Jump(ContentSndOp(op), uint16_t(c.Here() + 3));
                else if (op != SND_OP_PUSH_INT && op != SND_OP_END && op != SND_OP_WAIT)
                    c.Op(ContentSndOp(op));
            }
            c.Op(SND_OP_WAIT);
            break;
        case CONTENT_SND_SCRIPT_NO_CODE:
        case CONTENT_SND_SCRIPT_FAULTS:
            break;
    }
    ContentRiffBegin(out, CONTENT_RIFF_TYPE_PLAIN);
    ContentRiffChunk(out, CHUNK_NAMES, names);
    if (fault != CONTENT_SND_SCRIPT_NO_CODE)
        ContentRiffChunk(out, CHUNK_CODE, c.bytes);
}
