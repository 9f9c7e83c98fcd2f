/*
 * Appends guild messages to a byte vector, each one a message number and a list of fields given as
 * width and value. The file-local builders fix the layout of a guild record and of a roster
 * member, and a guild's key is derived from its number so that later messages can name the same
 * guild. One seed is a connected run whose order matters, as later messages refer to guilds and
 * names sent before; the other sets up one guild with one member and sends odd messages against
 * it.
 */
#include "content/ContentGuild.h"

#include <string_view>

#include "content/ContentWire.h"

namespace {

ContentWireField GS(std::u16string_view text) {
    return ContentWireText(text);
}

constexpr uint32_t B = 1, W = 2, D = 4;

// A 16-byte guild key as four words.
#define GUILD_KEY(n) {D, 0x1000u + (n)}, {D, 0x2000u + (n)}, {D, 0x3000u + (n)}, {D, 0x4000u + (n)}
// Like GUILD_KEY, expands to bare comma-separated fields, so it is spliced into a braced field
// list; its seven fields take 8 bytes.
#define GUILD_TABARD {B, 1}, {B, 2}, {B, 3}, {B, 4}, {B, 5}, {W, 0x1234}, {B, 6}

void SeedGuildRecord(std::vector<uint8_t>* out, uint32_t guild, std::u16string_view name, std::u16string_view tag,
                 uint32_t status, uint32_t faction, uint32_t points) {
    ContentWireAdd(out, 288, {{W, guild}, GUILD_KEY(guild), GS(name), GS(tag), {B, status}, GUILD_TABARD,
                              {B, faction}, {D, points}, {B, 0}});
}

void SeedGuildMember(std::vector<uint8_t>* out, std::u16string_view name, uint32_t rank) {
    ContentWireAdd(out, 295,
                   {GS(name), GS(u""), GS(u"text"), GS(u"long text"), {D, 0}, {D, 1}, {D, 2}, {D, 3}, {B, rank}});
}

} // namespace

void ContentGameStateSeedGuild(std::vector<uint8_t>* out) {
    SeedGuildRecord(out, 1, u"Own Guild", u"OWNGD", 40, 2, 100);
    SeedGuildRecord(out, 2, u"Second", u"SEC", 20, 2, 30);
    ContentWireAdd(out, 289, {{W, 3}, GUILD_KEY(3), GS(u"Third"), GS(u"TH"), {B, 19}, {B, 9}, GUILD_TABARD, {B, 1},
                              {D, 7}, {D, 124}, {D, 112}, {D, 40}, {B, 3}});
    ContentWireAdd(out, 280, {{W, 1}, GUILD_KEY(1), {B, 5}});
    for (std::u16string_view name : {u"Ada", u"Bo", u"Cy", u"Di"})
        SeedGuildMember(out, name, name == u"Ada" ? 5 : 1);
    ContentWireAdd(out, 297, {GS(u"Lady Ada")});
    ContentWireAdd(out, 299, {{D, 0}, GS(u"away")});
    ContentWireAdd(out, 300, {{D, 7}, {D, 8}});
    ContentWireAdd(out, 301, {{B, 4}});
    // Nobody called Ghost was added, so this 298 meets an unknown name, and the next one names Bo,
    // who is on the roster.
    ContentWireAdd(out, 298, {GS(u"Ghost")});
    ContentWireAdd(out, 298, {GS(u"Bo")});
    ContentWireAdd(out, 296, {GS(u"Cy")});
    SeedGuildMember(out, u"Ed", 2);
    ContentWireAdd(out, 278, {{W, 2}, GUILD_KEY(2), {B, 2}, {D, 0}});
    ContentWireAdd(out, 278, {{W, 1}, GUILD_KEY(1), {B, 3}, {D, 0}});
    ContentWireAdd(out, 279, {GUILD_KEY(2)});
    // Key 9 belongs to no guild recorded above; the 292 that follows repeats it, so the two stay
    // in this order.
    ContentWireAdd(out, 291, {GUILD_KEY(9), GS(u"Inviters"), GS(u"INV"), GS(u"Hal"), {D, 1}, {D, 2}, {B, 0}});
    ContentWireAdd(out, 292, {GUILD_KEY(9), {B, 0}});
    ContentWireAdd(out, 287, {{D, 5}, GS(u"Ada joined")});
    ContentWireAdd(out, 302, {{W, 77}});
    ContentWireAdd(out, 303, {GS(u"Meet at the hall"), GS(u"Ada")});
    // The positions 5, 0xfffe and 40 give 1, 0 and 0 for pos & 1; 0xfffe is one below the largest
    // value two bytes hold.
    for (uint32_t pos : {5u, 0xfffeu, 40u})
        ContentWireAdd(out, 282, {{W, pos}, {B, 1}, {B, pos & 1}, {D, 9}, GS(u"Ranked"), GS(u"RANKS"), GUILD_TABARD});
    ContentWireAdd(out, 283, {{D, 3}, {B, 2}});
    ContentWireAdd(out, 306, {{D, 1001}, {B, 25}});
    ContentWireAdd(out, 284, {});
    ContentWireAdd(out, 307, {{D, 10}});
    ContentWireAdd(out, 308, {});
    ContentWireAdd(out, 281, {});
    ContentWireAdd(out, 305, {});
}

void ContentGameStateSeedGuildMalformed(std::vector<uint8_t>* out) {
    SeedGuildRecord(out, 1, u"Own Guild", u"OWN", 20, 2, 0);
    SeedGuildMember(out, u"Ada", 1);
    // No record was sent for guild 9, while the next message names the known guild 1 and differs
    // from the well-formed seed only in its last byte, 6 instead of 5.
    ContentWireAdd(out, 280, {{W, 9}, GUILD_KEY(9), {B, 1}});
    ContentWireAdd(out, 280, {{W, 1}, GUILD_KEY(1), {B, 6}});
    ContentWireAdd(out, 286, {{W, 9}, {D, 1}});
    ContentWireAdd(out, 290, {{W, 9}, {B, 1}, {D, 2}});
    ContentWireAdd(out, 293, {{W, 9}, {D, 1}});
    ContentWireAdd(out, 294, {{W, 0}, {B, 1}});
    ContentWireAdd(out, 304, {{W, 9}, {D, 1}});
    ContentWireAdd(out, 298, {GS(u"Ada")});
    ContentWireAdd(out, 295, {GS(u"Bad"), GS(u""), GS(u""), GS(u""), {D, 0}, {D, 1}, {D, 2}, {D, 3}, {B, 6}});
    ContentWireAdd(out, 301, {{B, 200}});
    ContentWireAdd(out, 291, {GUILD_KEY(5), GS(u"G"), GS(u"T"), GS(u"I"), {D, 1}, {D, 2}, {B, 3}});
    // Number 9 comes with the key of guild 3, where the well-formed seed derives both from one
    // number.
    ContentWireAdd(out, 278, {{W, 9}, GUILD_KEY(3), {B, 2}, {D, 0}});
    ContentWireAdd(out, 282, {{W, 1}, {B, 1}, {B, 7}, {D, 9}, GS(u"G"), GS(u"T"), GUILD_TABARD});
    ContentWireAdd(out, 285, {{B, 9}});
}
