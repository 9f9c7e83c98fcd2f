/*
 * Writes two streams of game messages as fuzz seeds, one that plays through a mission display and
 * one of messages to be dropped. The Md helpers turn values into wire fields and ContentWireAdd
 * frames a message from them; MdGame writes its frame by hand because its number of fields depends
 * on the teams. The order of the messages matters, since later ones name bars, boards and
 * tournaments that earlier ones set up.
 */
#include "content/ContentMissionDisplay.h"

#include <bit>

#include "content/ContentWire.h"

namespace {

using Field = ContentWireField;
// Field widths in bytes, the same unit as the last argument of ContentWirePut.
constexpr uint32_t B = 1, W = 2, D = 4;

void MdAdd(std::vector<uint8_t>* out, uint32_t id, std::initializer_list<Field> fields) {
    ContentWireAdd(out, id, fields);
}

Field MdFloat(float f) {
    // The float's bits are sent as they are, not converted to an integer: 0.5f goes out as
    // 0x3F000000.
    return {D, std::bit_cast<uint32_t>(f)};
}

Field MdText(std::u16string_view t) {
    return ContentWireText(t);
}

// Messages 369 and 372 share this layout of 23 fields, 55 bytes when added up. The malformed seed
// spells the same widths out by hand, so a change here has to be made there too.
void MdTournament(std::vector<uint8_t>* out, uint32_t msgId, uint32_t id, uint32_t kind) {
    MdAdd(out, msgId, {{D, id}, {B, 2}, {D, 1000 + id}, {D, 4}, {D, 0}, {D, 6}, {D, 7}, {D, 3600}, {B, 9}, {B, 10},
                       {B, 11}, {B, 2}, {B, 13}, {W, 14}, {W, 15}, {W, 16}, {W, 17}, {W, 18}, {D, 19}, {B, 20},
                       {B, 21}, {D, 22}, {B, kind}});
}

void MdParticipant(std::vector<uint8_t>* out, uint32_t value) {
    // Participant 11 carries 0xffff in the field where the others carry 3, so the seed holds both
    // values.
    MdAdd(out, 376, {{W, value}, MdText(u"Player"), MdText(u"TAG"), {W, value == 11 ? 0xffffu : 3u}, {B, 1}, {B, 2},
                     {B, 3}, {B, 4}, {W, 5}, {W, 6}, {B, 7}, {B, 8}, {B, 9}, {B, 10}, {W, 11}, {W, 12}, {D, 13},
                     {D, 14}, {D, 15}, {B, 16}});
}

// 413 with its teams: the repeat group's entries go inside the one frame.
void MdGame(std::vector<uint8_t>* out, uint32_t key, uint32_t teams) {
    // The fixed fields take 12 bytes and a team 12 plus two per character of its name, so Red
    // takes 18 and Blue 20. With two teams the body is 50 bytes, with one 30.
    std::vector<uint8_t> body;
    ContentWireAdd(&body, 413, {{D, key}, {W, 1000}, {W, key & 0xfff}, {B, 3}, {B, 4}, {B, 5}, {B, teams}});
    // The four bytes are the 16-bit id and the 16-bit length. That length counts the fixed fields
    // alone and would be wrong once the teams are appended, so the frame is written again after
    // the loop, from the full size.
    body.erase(body.begin(), body.begin() + 4);  // its own frame: the game's is written below
    for (uint32_t t = 0; t < teams; ++t) {
        for (uint32_t v : {3u, 22 + t, 30 + t, 40 + t, 50 + t, 60 + t, 70 + t})
            ContentWirePut(&body, v, B);
        ContentWirePut(&body, 0x1234 + t, W);
        ContentWirePut(&body, 80 + t, B);
        std::u16string_view name = t ? u"Blue" : u"Red";
        // The name goes out as MdText's strings cannot here, piece by piece: its count of UTF-16
        // units, then the units, with no terminator.
        ContentWirePut(&body, uint32_t(name.size()), 2);
        for (char16_t c : name)
            ContentWirePut(&body, c, 2);
    }
    ContentWirePut(out, 413, 2);
    ContentWirePut(out, uint32_t(body.size()), 2);
    out->insert(out->end(), body.begin(), body.end());
}

} // namespace

void ContentGameStateSeedMissionDisplay(std::vector<uint8_t>* out) {
    // The clock.
    MdAdd(out, 384, {MdText(u"Clock"), {B, 1}, {D, 59000}, {D, 60000}});
    MdAdd(out, 383, {{D, 58000}});
    MdAdd(out, 385, {{D, 4200}});
    MdAdd(out, 386, {MdText(u"Frozen"), {B, 0}});
    MdAdd(out, 382, {});
    MdAdd(out, 384, {MdText(u"Up"), {B, 2}, {D, 0}, {D, 0}});
    // Scores.
    MdAdd(out, 422, {{B, 0}, {B, 2}, {D, 600000}, MdText(u"Timed"), {D, 1}, MdText(u"Two"), {D, 2}, {B, 3}, {B, 4}});
    MdAdd(out, 422, {{B, 1}, {B, 0}, {D, 0}, MdText(u"Plain"), {D, 5}, MdText(u""), {D, 0}, {B, 0}, {B, 0}});
    MdAdd(out, 423, {{B, 1}});
    MdAdd(out, 425, {{B, 0}, {D, 2500}});
    MdAdd(out, 424, {{B, 0}, {D, 0}});
    // Bars.
    MdAdd(out, 416, {{B, 3}, MdText(u""), MdText(u"Second"), {B, 0xff}, MdFloat(-1), MdFloat(0.5f), {D, 7}, {D, 8}});
    MdAdd(out, 416, {{B, 4}, MdText(u"Gone"), MdText(u""), {B, 1}, MdFloat(0), MdFloat(1), {D, 0}, {D, 0}});
    MdAdd(out, 418, {{B, 4}, {B, 2}, MdFloat(0.5f), MdFloat(0.25f), {D, 1}, {D, 2}});
    MdAdd(out, 419, {{B, 3}, MdText(u"Bar"), MdText(u"Second")});
    MdAdd(out, 417, {{B, 4}});
    // Feat boards: the group's count, then its strings.
    MdAdd(out, 402, {{W, 300}, {B, 9}, {B, 2}, {B, 1}, {D, 77}, MdText(u"Title"), {B, 2}, MdText(u"s0"),
                     MdText(u"s1")});
    MdAdd(out, 402, {{W, 300}, {B, 1}, {B, 2}, {B, 0}, {D, 5}, MdText(u"Only"), {B, 0}});
    MdAdd(out, 403, {{W, 300}, {B, 2}});
    MdAdd(out, 402, {{W, 301}, {B, 3}, {B, 2}, {B, 0}, {D, 6}, MdText(u"Asked"), {B, 1}, MdText(u"x")});
    MdAdd(out, 403, {{W, 301}, {B, 2}});
    // Observable games.
    MdGame(out, 0xabc, 2);
    MdGame(out, 0xdef, 1);
    MdAdd(out, 414, {});
    // Tournaments.
    MdAdd(out, 367, {});
    // The three entries lie between 367, which opens a batch, and 368, which closes it.
    for (uint32_t id : {5u, 6u, 7u})
        MdTournament(out, 369, id, 1);
    MdAdd(out, 368, {});
    // The same fields as in the batch, but under message 372 and with 3 in place of 1 as the last
    // one.
    MdTournament(out, 372, 6, 3);
    MdAdd(out, 370, {{D, 7}});
    MdAdd(out, 371, {{D, 6}});
    MdAdd(out, 373, {{D, 5}, {W, 1}, {B, 4}, MdText(u"First")});
    MdAdd(out, 373, {{D, 5}, {W, 2}, {B, 4}, MdText(u"Second")});
    MdAdd(out, 374, {{D, 5}, {W, 1}});
    MdAdd(out, 375, {{D, 5}, {W, 77}, {B, 6}, MdText(u"Renamed")});
    for (uint32_t v : {10u, 11u, 12u})
        MdParticipant(out, v);
    MdAdd(out, 377, {{D, 5}, {W, 1}, {B, 42}});
    MdParticipant(out, 20);
    MdAdd(out, 377, {{D, 5}, {W, 2}, {B, 1}});
    MdAdd(out, 432, {{D, 0x6E6E}});
}

void ContentGameStateSeedMissionDisplayMalformed(std::vector<uint8_t>* out) {
    // The bits of a quiet NaN, which MdFloat passes on unchanged.
    const float nan = std::bit_cast<float>(0x7fc00000u);
    MdAdd(out, 416, {{B, 40}, MdText(u""), MdText(u""), {B, 0}, {D, 0}, {D, 0}, {D, 0}, {D, 0}});  // no bar 40
    MdAdd(out, 416, {{B, 1}, MdText(u""), MdText(u""), {B, 0}, {D, 0}, MdFloat(nan), {D, 0}, {D, 0}});  // NaN fill
    MdAdd(out, 416, {{B, 1}, MdText(u""), MdText(u""), {B, 0}, {D, 0}, {D, 0}, {D, 0}, {D, 0}});  // occupied
    MdAdd(out, 418, {{B, 9}, {B, 0}, MdFloat(nan), MdFloat(nan), {D, 0}, {D, 0}});  // no such bar
    MdAdd(out, 417, {{B, 9}});
    MdAdd(out, 419, {{B, 200}, MdText(u""), MdText(u"")});
    MdAdd(out, 368, {});            // no batch is open
    MdAdd(out, 370, {{D, 12}});     // no such tournament
    MdAdd(out, 371, {{D, 12}});
    MdAdd(out, 367, {});
    MdAdd(out, 367, {});            // a batch is already open
    // The widths match MdTournament's field by field, so the message has the right length and only
    // its id, 12, names nothing.
    MdAdd(out, 372, {{D, 12}, {B, 0}, {D, 0}, {D, 0}, {D, 0}, {D, 0}, {D, 0}, {D, 0}, {B, 0}, {B, 0}, {B, 0},
                     {B, 0}, {B, 0}, {W, 0}, {W, 0}, {W, 0}, {W, 0}, {W, 0}, {D, 0}, {B, 0}, {B, 0}, {D, 0}, {B, 0}});
    MdAdd(out, 369, {{D, 0x80000000u}, {B, 0}, {D, 0}, {D, 0}, {D, 0}, {D, 0}, {D, 0}, {D, 0}, {B, 0}, {B, 0},
                     {B, 0}, {B, 0}, {B, 0}, {W, 0}, {W, 0}, {W, 0}, {W, 0}, {W, 0}, {D, 0}, {B, 0}, {B, 0}, {D, 0},
                     {B, 0}});  // id 2^31
    MdAdd(out, 377, {{D, 0xffffffffu}, {W, 0xffff}, {B, 0}});
    MdAdd(out, 368, {});
}
