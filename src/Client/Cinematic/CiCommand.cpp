/*
 * Holds the layout of every cinematic statement this client can decode, as constant lists of
 * target and value type pairs. A table indexed by statement code points at those lists, and
 * several codes share one list when their fields match. The script reader asks
 * CiCmdGetStatementDef for the list of the code it has peeked at, then walks it from the code's
 * own field to the end mark, reading bytes in exactly that order. The order of the pairs is
 * therefore the byte order of the script.
 */
#include "Client/Cinematic/CiCommand.h"

#include <initializer_list>

namespace {

// Every timed statement starts with its code, the extension byte (read only
// when the script says it carries one), its track and its time in ms.
#define CINE_TIMED {0, 0}, {23, 0}, {1, 0}, {2, 2}
// The reader stops on target 24 before it looks at the type, so the 5 here is not used to read
// anything.
#define CINE_END {24, 5}

constexpr CineFieldDef s_u32A[]        = {CINE_TIMED, {16, 2}, CINE_END};
// Token definitions have no track, time or extension byte, so they are read the same way whether
// or not the script carries extensions. After the code come a one-byte token number and four-byte
// coordinates.
constexpr CineFieldDef s_token3d[]     = {{0, 0}, {19, 0}, {20, 2}, {21, 2}, {22, 2}, CINE_END};
constexpr CineFieldDef s_token2d[]     = {{0, 0}, {19, 0}, {20, 2}, {21, 2}, CINE_END};
constexpr CineFieldDef s_u16A[]        = {CINE_TIMED, {16, 1}, CINE_END};
constexpr CineFieldDef s_fadeColor[]   = {CINE_TIMED, {16, 1}, {17, 0}, CINE_END};
constexpr CineFieldDef s_volume[]      = {CINE_TIMED, {16, 0}, {17, 0}, {18, 1}, CINE_END};
constexpr CineFieldDef s_sound2d[]     = {CINE_TIMED, {16, 4}, {17, 0}, CINE_END};
constexpr CineFieldDef s_sound3d[]     = {CINE_TIMED, {16, 2}, {17, 4}, {18, 0}, CINE_END};
constexpr CineFieldDef s_envFade[]     = {CINE_TIMED, {16, 1}, {17, 1}, {18, 1}, CINE_END};
constexpr CineFieldDef s_ui71[]        = {CINE_TIMED, {16, 0}, {17, 2}, CINE_END};
constexpr CineFieldDef s_ui72[]        = {CINE_TIMED, {16, 0}, {17, 0}, {18, 2}, CINE_END};
// Targets 7 to 10 fill all four values of the event, whereas the start form below carries only
// target 10, because its angle is supplied when the key is first used.
constexpr CineFieldDef s_angle[]       = {CINE_TIMED, {7, 1}, {8, 1}, {9, 0}, {10, 0}, CINE_END};
constexpr CineFieldDef s_angleStart[]  = {CINE_TIMED, {10, 0}, CINE_END};
constexpr CineFieldDef s_fov[]         = {CINE_TIMED, {11, 0}, {12, 0}, CINE_END};
constexpr CineFieldDef s_fovStart[]    = {CINE_TIMED, {12, 0}, CINE_END};
constexpr CineFieldDef s_none[]        = {CINE_TIMED, CINE_END};
constexpr CineFieldDef s_lookAt[]      = {CINE_TIMED, {14, 0}, {13, 0}, CINE_END};
constexpr CineFieldDef s_lookAtRel[]   = {CINE_TIMED, {14, 0}, {13, 0}, {15, 0}, CINE_END};
constexpr CineFieldDef s_lookAtStart[] = {CINE_TIMED, {13, 0}, CINE_END};
constexpr CineFieldDef s_lookAtTok[]   = {CINE_TIMED, {14, 0}, CINE_END};
constexpr CineFieldDef s_text[]        = {CINE_TIMED, {16, 3}, {17, 0}, CINE_END};
constexpr CineFieldDef s_fade[]        = {CINE_TIMED, {16, 2}, {17, 0}, {18, 1}, CINE_END};
constexpr CineFieldDef s_say[]         = {CINE_TIMED, {16, 2}, {17, 3}, CINE_END};
constexpr CineFieldDef s_sayKept[]     = {CINE_TIMED, {16, 2}, {17, 3}, {18, 3}, CINE_END};
constexpr CineFieldDef s_u32ABu8[]     = {CINE_TIMED, {16, 2}, {17, 0}, CINE_END};
constexpr CineFieldDef s_u32AB[]       = {CINE_TIMED, {16, 2}, {17, 2}, CINE_END};
constexpr CineFieldDef s_u32ABC[]      = {CINE_TIMED, {16, 2}, {17, 2}, {18, 2}, CINE_END};
constexpr CineFieldDef s_u32ABu8C[]    = {CINE_TIMED, {16, 2}, {17, 2}, {18, 0}, CINE_END};
constexpr CineFieldDef s_texts[]       = {CINE_TIMED, {16, 3}, {17, 3}, {18, 1}, CINE_END};
constexpr CineFieldDef s_u8A[]         = {CINE_TIMED, {16, 0}, CINE_END};
constexpr CineFieldDef s_u8AB[]        = {CINE_TIMED, {16, 0}, {17, 0}, CINE_END};
constexpr CineFieldDef s_u8ABC[]       = {CINE_TIMED, {16, 0}, {17, 0}, {18, 0}, CINE_END};

#undef CINE_TIMED
#undef CINE_END

// Codes that no set call names keep the null they are initialized with, and the reader treats null
// as an unknown statement.
struct StatementTable {
    const CineFieldDef* defs[CINE_STATEMENTS] = {};

    // Runs at compile time because s_table is constexpr, so a code of 95 or more in these lists
    // would stop the build instead of writing past the array. A code listed twice would keep the
    // later definition.
    constexpr StatementTable() {
        auto set = [this](std::initializer_list<uint32_t> codes, const CineFieldDef* def) {
            for (uint32_t code : codes)
                defs[code] = def;
        };
        set({1, 27, 54}, s_u32A);
        set({8}, s_token3d);
        set({9}, s_token2d);
        set({10, 11, 82, 85}, s_u16A);
        set({12}, s_fadeColor);
        set({13}, s_volume);
        set({14, 16, 18}, s_sound2d);
        set({15, 17, 19}, s_sound3d);
        set({20}, s_envFade);
        set({21}, s_ui71);
        set({22}, s_ui72);
        set({23}, s_angle);
        set({24}, s_angleStart);
        set({25}, s_fov);
        set({26}, s_fovStart);
        set({28}, s_none);
        set({29, 30}, s_lookAt);
        set({31}, s_lookAtRel);
        set({32}, s_lookAtStart);
        set({33}, s_lookAtTok);
        set({34}, s_text);
        set({37}, s_fade);
        set({40}, s_say);
        set({41}, s_sayKept);
        set({44}, s_u32ABu8);
        set({50, 51, 55, 56, 58}, s_u32AB);
        set({52, 53}, s_u32ABC);
        set({57}, s_u32ABu8C);
        set({76}, s_texts);
        set({83, 89, 90}, s_u8A);
        set({84}, s_u8AB);
        set({86}, s_u8ABC);
    }
};

constexpr StatementTable s_table;

} // namespace

// The bound check matters because the reader passes a raw script byte, which can be as high as 255
// while the table ends at 94.
const CineFieldDef* CiCmdGetStatementDef(uint32_t statement) {
    return statement < CINE_STATEMENTS ? s_table.defs[statement] : nullptr;
}
