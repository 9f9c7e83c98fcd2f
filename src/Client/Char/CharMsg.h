// The character messages of the game protocol: the registration of both
// tables and one send function per request format (74 and 77 share one).
// Each send function packs its fields in wire order and sends them on the
// game connection; without one the request is dropped with a log line.
// Arrays and names longer than their field are cut to it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

// Registers the receive table (203 rows) and the send table (86 rows).
void     CharMsgRegisterMessages(uint32_t protocol);
// A record of any id handled as its receive row's handler does (each row has
// one of its own, with the id and layout fixed).
uint32_t CharMsgDispatch(const void* msg, void* param);
// The dispatch logs a line each time this many more messages were handled.
constexpr uint64_t CHAR_MSG_LOG_EVERY = 100000;
class MsgFields;
// The 53 messages handed to the sub-modules and the party client; false
// for any other id.
bool     CharMsgHandToModules(uint32_t msgId, const MsgFields& m);
// The 22 player, agent, monster-class and equipment messages; false for any
// other id.
bool     CharMsgHandPlayers(uint32_t msgId, const MsgFields& m);
// The 20 agent event and effect messages; false for any other id.
bool     CharMsgHandEvents(uint32_t msgId, const MsgFields& m);
// The score history's words and layouts (191, 193, 194); false for any other
// id.
bool     CharMsgHandScore(uint32_t msgId, const MsgFields& m);
// Quests, quest groups, bundles and map markers; false for any other id.
bool     CharMsgHandQuests(uint32_t msgId, const MsgFields& m);
// The explored map, map progress, minimap drawings, pending move, file
// requests and the map windows' lists; false for any other id.
bool     CharMsgHandMap(uint32_t msgId, const MsgFields& m);
// Single values, stats, factions, titles, the dialogue and the collected
// lists; false for any other id.
bool     CharMsgHandState(uint32_t msgId, const MsgFields& m);

// One handler per id with its id folded into its group's switch, which is
// inlined into each: the dispatch makes one call per message, not a call to
// the group and a jump through its switch. Entries of ids a group does not
// handle answer nothing; the dispatch takes an id's entry from the group
// that handled its first message.
using CharMsgHandler = void (*)(const MsgFields& m);
constexpr uint32_t CHAR_MSG_IDS = 256;
template <bool (*Group)(uint32_t, const MsgFields&), uint32_t Id>
void CharMsgByIdEntry(const MsgFields& m) {
    Group(Id, m);
}
template <bool (*Group)(uint32_t, const MsgFields&), size_t... Ids>
const CharMsgHandler* CharMsgByIdTable(std::index_sequence<Ids...>) {
    static constexpr CharMsgHandler s_table[] = {&CharMsgByIdEntry<Group, uint32_t(Ids)>...};
    return s_table;
}
// Each group's table (CHAR_MSG_IDS entries), in the group's own source.
const CharMsgHandler* CharMsgToModulesById();
const CharMsgHandler* CharMsgPlayersById();
const CharMsgHandler* CharMsgEventsById();
const CharMsgHandler* CharMsgScoreById();
const CharMsgHandler* CharMsgQuestsById();
const CharMsgHandler* CharMsgMapById();
const CharMsgHandler* CharMsgStateById();

// One field's value for the packer.
struct CharMsgArg {
    enum Kind : uint8_t { NUMBER, POINT, TEXT, ARRAY, BYTES } kind;
    uint32_t        number;
    float           x, y;
    const char16_t* text;
    const void*     data;
    uint32_t        count;

    static CharMsgArg Number(uint32_t v) { return {NUMBER, v, 0, 0, nullptr, nullptr, 0}; }
    static CharMsgArg Point(float x, float y) { return {POINT, 0, x, y, nullptr, nullptr, 0}; }
    static CharMsgArg Text(const char16_t* s) { return {TEXT, 0, 0, 0, s, nullptr, 0}; }
    static CharMsgArg Array(const uint32_t* p, uint32_t n) { return {ARRAY, 0, 0, 0, nullptr, p, n}; }
    static CharMsgArg Bytes(const uint8_t* p, uint32_t n) { return {BYTES, 0, 0, 0, nullptr, p, n}; }
};
// Packs the request by its format and sends it; false when dropped.
bool CharMsgSendArgs(uint32_t msgId, std::initializer_list<CharMsgArg> args);

// A compass drawing's knot.
struct CharMsgKnot {
    uint16_t x, y;
};
// 43: each knot goes as (y << 16) | x; at most 16.
void CharMsgSend43(uint32_t value, const CharMsgKnot knots[], uint32_t knotCount);
// 74, or 77 when quantities are given for either side (a side without them
// sends 1 per item).
void CharMsgSendTransact(uint32_t kind, uint32_t giveValue, const uint32_t giveItems[], uint32_t giveCount,
                         const uint8_t giveQuantities[], uint32_t recvValue, const uint32_t recvItems[],
                         uint32_t recvCount, const uint8_t recvQuantities[]);

// The other requests, fields in wire order (a point as x, y; an array as
// elements and count).
void CharMsgSend14(uint32_t a1, uint32_t a2, uint32_t a3);
void CharMsgSend15(uint32_t a1, uint32_t a2, uint32_t a3);
void CharMsgSend16(uint32_t a1, const uint32_t a2[], uint32_t count2, const uint32_t a3[], uint32_t count3);
void CharMsgSend17(uint32_t a1);
void CharMsgSend18(uint32_t a1);
void CharMsgSend19();
void CharMsgSend20(uint32_t a1, uint32_t a2);
void CharMsgSend21(uint32_t a1, uint32_t a2);
void CharMsgSend22(uint32_t a1, uint32_t a2);
void CharMsgSend23(uint32_t a1);
void CharMsgSend24(uint32_t a1);
void CharMsgSend25(uint32_t a1, uint32_t a2);
void CharMsgSend26(uint32_t a1, float x2, float y2, uint32_t a3);
void CharMsgSend27(float x1, float y1, uint32_t a2);
void CharMsgSend28(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
void CharMsgSend29(uint32_t a1, uint32_t a2, uint32_t a3);
void CharMsgSend30(uint32_t a1);
void CharMsgSend31(uint32_t a1);
void CharMsgSend32(uint32_t a1);
void CharMsgSend33(uint32_t a1, uint32_t a2);
void CharMsgSend34(uint32_t a1, uint32_t a2);
void CharMsgSend35(uint32_t a1, uint32_t a2);
void CharMsgSend36(uint32_t a1, uint32_t a2);
void CharMsgSend37(uint32_t a1, uint32_t a2, uint32_t a3);
void CharMsgSend38(uint32_t a1, uint32_t a2);
void CharMsgSend39(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
void CharMsgSend40();
void CharMsgSend41(uint32_t a1);
void CharMsgSend42(uint32_t a1);
void CharMsgSend44(uint32_t a1, uint32_t a2);
void CharMsgSend46();
void CharMsgSend47(uint32_t a1);
void CharMsgSend48(uint32_t a1);
void CharMsgSend49(uint32_t a1, uint32_t a2);
void CharMsgSend50(uint32_t a1);
void CharMsgSend51(uint32_t a1);
void CharMsgSend52(uint32_t a1, uint32_t a2, const uint32_t a3[], uint32_t count3);
void CharMsgSend53(uint32_t a1, uint32_t a2, uint32_t a3);
void CharMsgSend54(uint32_t a1, const char16_t a2[], const char16_t a3[]);
void CharMsgSend55(uint32_t a1, const uint32_t a2[], uint32_t count2);
void CharMsgSend56(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8);
void CharMsgSend57(uint32_t a1, uint32_t a2);
void CharMsgSend58(uint32_t a1, const uint32_t a2[], uint32_t count2);
void CharMsgSend59(uint32_t a1);
void CharMsgSend60(uint32_t a1);
void CharMsgSend61(float x1, float y1, uint32_t a2, float x3, float y3, uint32_t a4);
void CharMsgSend62(float x1, float y1, uint32_t a2);
void CharMsgSend63(uint32_t a1, uint32_t a2);
void CharMsgSend64(uint32_t a1, uint32_t a2);
void CharMsgSend65(uint32_t a1, uint32_t a2);
void CharMsgSend66(uint32_t a1);
void CharMsgSend67(uint32_t a1);
void CharMsgSend68(uint32_t a1);
void CharMsgSend69(const uint8_t a1[], uint32_t count1);
void CharMsgSend70(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
void CharMsgSend71(float x1, float y1, uint32_t a2);
void CharMsgSend72(float x1, float y1, uint32_t a2);
void CharMsgSend73(uint32_t a1);
void CharMsgSend75(uint32_t a1);
void CharMsgSend76(uint32_t a1, uint32_t a2, uint32_t a3, const uint32_t a4[], uint32_t count4, uint32_t a5, const uint32_t a6[], uint32_t count6);
void CharMsgSend78(uint32_t a1, const char16_t a2[]);
void CharMsgSend79(uint32_t a1, uint32_t a2, uint32_t a3);
void CharMsgSend80(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
void CharMsgSend81(uint32_t a1, uint32_t a2);
void CharMsgSend82(uint32_t a1, uint32_t a2);
void CharMsgSend83(uint32_t a1);
void CharMsgSend84(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7);
void CharMsgSend85(uint32_t a1);
void CharMsgSend86(uint32_t a1, uint32_t a2);
void CharMsgSend87(uint32_t a1, uint32_t a2);
void CharMsgSend88(uint32_t a1);
void CharMsgSend89();
void CharMsgSend90();
void CharMsgSend91(uint32_t a1);
void CharMsgSend92(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
void CharMsgSend93(uint32_t a1, const uint32_t a2[], uint32_t count2);
void CharMsgSend94(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
void CharMsgSend95(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
void CharMsgSend96(uint32_t a1, uint32_t a2);
void CharMsgSend97(const char16_t a1[]);
void CharMsgSend98(const char16_t a1[], uint32_t a2);
void CharMsgSend192(const char16_t a1[], uint32_t a2);
void CharMsgSend193(uint32_t a1, uint32_t a2);
