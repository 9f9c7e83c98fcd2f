// The item-name builder. Everything it reads of an item comes from the
// server: an index that names a table row is checked against the table
// and a word that names nothing known leaves its line or condition out.
#include "Client/Item/ItemName.h"

#include <bit>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstAttrib.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Base/Rtl/Str.h"

namespace {

// Stands for "no string". Code that may get it compares against it before encoding, so a missing
// text drops its line or part instead of being looked up.
constexpr uint32_t NONE       = TEXT_STRING_NONE;
constexpr uint32_t CHAR_KINDS = 12;
// Valid damage indexes are 0 to 13. In m_damageType the value 14 means no damage condition has
// been read, and 15 means one was read but its index was out of range.
constexpr uint32_t DAMAGES    = 14;
// Each tag below is followed by its value in a parameter list. The second and third tags are made
// by adding to the first, so the ids of one kind must stay consecutive.
constexpr uint32_t P_NUM1     = TEXT_PARAM_NUM1;
constexpr uint32_t P_NUM2     = TEXT_PARAM_NUM1 + 1;
constexpr uint32_t P_CODED1   = TEXT_PARAM_CODED1;
constexpr uint32_t P_CODED2   = TEXT_PARAM_CODED1 + 1;
constexpr uint32_t P_CODED3   = TEXT_PARAM_CODED1 + 2;
// Ends every parameter list. The lists are variadic, so a call that leaves it out would read past
// its own arguments.
constexpr uint32_t P_END      = 0;

// The builder's own flags.
constexpr uint32_t F_ATTRIB_COLOURED = 0x1;
constexpr uint32_t F_COLORS          = 0x4;
constexpr uint32_t F_ALWAYS_COUNT    = 0x8;
// This flag and the next two are set by the first name part of their kind, even if that part gave
// no text, so later parts of the same kind do not replace it.
constexpr uint32_t F_INSCRIPTION     = 0x10;
constexpr uint32_t F_PREFIX          = 0x20;
constexpr uint32_t F_SUFFIX          = 0x40;
constexpr uint32_t F_NO_MODS         = 0x80;
constexpr uint32_t F_EXTRA_PRICE     = 0x100;
constexpr uint32_t F_BIT9            = 0x200;
// Set while the pending condition text holds a requirement, and cleared when that text is written
// or dropped. Together with F_BIT9 it picks a different colour wrap for the condition.
constexpr uint32_t F_ATTRIB_COND     = 0x400;
constexpr uint32_t F_TYPE_CLOSING    = 0x800;
constexpr uint32_t F_NO_PARTS        = 0x1000;
constexpr uint32_t F_ALT_JOIN        = 0x2000;  // no request or word sets it yet
constexpr uint32_t F_NO_BLOCKS       = 0x4000;  // no description asked for: lines are not kept

// Kinds of name part, kept in m_valuePart so that the next word can tell what came just before it.
// The suffix kind is the one that is tested, to let that next word supply the suffix text.
constexpr uint32_t PART_INSCRIPTION = 1;
constexpr uint32_t PART_PREFIX      = 2;
constexpr uint32_t PART_SUFFIX      = 4;

// In compat, bits 0 to 5 each stand for one upgrade type in ItemTypeAcceptsUpgrade, and bits 6 to
// 9 are read by ItemTypeAcceptsModifier. A slot of ITEM_EQUIP_SLOTS or more means the type has no
// equip slot.
struct ItemTypeRow {
    uint32_t slot, name, flags, compat;
};

const ItemTypeRow s_noType = {ITEM_EQUIP_SLOTS, NONE, 0, 0};
// The item type is the index, so rows must keep their order and a new type goes at the end. The
// third row, for example, is type 2, with slot 0, name 37285 and compat 489.
const ItemTypeRow s_itemType[ITEM_TYPES] = {
    {2, 37284, 0x2, 0},          {0, NONE, 0, 1024},          {0, 37285, 0x2000000, 489},
    {9, NONE, 0, 0},             {5, 37287, 0x2, 386},        {0, 37288, 0x2200000, 489},
    {0, NONE, 0x800, 1024},      {2, 37289, 0x2, 386},        {9, 37290, 0x1000000, 0},
    {9, 37291, 0x1080000, 0},    {9, 37292, 0x1080000, 0},    {9, 37293, 0x80000, 0},
    {1, 37294, 0, 849},          {6, 37295, 0x2, 386},        {9, NONE, 0, 0},
    {0, 37297, 0x2200000, 489},  {4, 37308, 0x2, 386},        {9, 37309, 0, 0},
    {9, 37310, 0x1080000, 0},    {3, 37311, 0x2, 386},        {9, 37312, 0x80000, 0},
    {9, 37313, 0, 0},            {0, 37314, 0x2000000, 869},  {9, NONE, 0, 0},
    {1, 37316, 0, 849},          {2, NONE, 0, 1024},          {0, 37317, 0x2200000, 485},
    {0, 37318, 0x2000000, 489},  {0, 37319, 0, 1024},         {9, 37320, 0x1000000, 0},
    {9, 37322, 0x80000, 0},      {9, 37379, 0x1080000, 0},    {0, 37380, 0x2200000, 489},
    {9, NONE, 0x1000000, 0},     {9, 37381, 0x1000000, 0},    {0, 37382, 0x2200000, 489},
    {0, 37383, 0x2000000, 489},  {9, 37395, 0, 1024},         {9, 37384, 0, 1024},
    {9, 37403, 0, 1024},         {9, 37397, 0, 1024},         {9, 56061, 0, 1024},
    {0, 57908, 0, 1024},         {9, 69414, 0x1000000, 0},    {7, 89031, 0x2, 2},
    {8, 89032, 0x2, 2},
};

// Types past the table take the default row rather than reading beyond it.
const ItemTypeRow& TypeRow(uint32_t type) {
    return type < ITEM_TYPES ? s_itemType[type] : s_noType;
}

// Indexed by m_colorCurr. Entry 2 has no string because colour 2 is a request to choose by item
// flags, which FlushLine turns into 3 to 7 before it looks here.
const uint32_t s_colorText[] = {2366, 2363, NONE, 2364, 2370, 2368, 2371, 65820, 71727};

// One line family per modifier id 514-650.
const ItemModRow s_modRows[ITEM_MOD_LAST - ITEM_MOD_FIRST + 1] = {
    {514, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2485, ITEM_COND_PLAIN, 0, 2430, 2372, 1, 2},
    {515, ITEM_MOD_LINE, ITEM_NUM_100_MINUS_ARG, 0, ITEM_COND_PLAIN, 0, 2431, 2374, 1, 2},
    {516, ITEM_MOD_LINE, ITEM_NUM_100_MINUS_ARG, 0, ITEM_COND_PLAIN, 0, 2431, 2375, 1, 2},
    {517, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2431, 2379, 1, 2},
    {518, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2431, 2380, 1, 2},
    {519, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2439, ITEM_COND_LABEL_ARG, 2376, 2430, 56143, 1, 2},
    {520, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2487, ITEM_COND_PLAIN, 0, 2430, 56143, 1, 2},
    {521, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2488, ITEM_COND_PLAIN, 0, 2430, 56143, 1, 2},
    {522, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2490, ITEM_COND_PLAIN, 0, 2430, 56143, 1, 2},
    {523, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2383, 1, 2},
    {524, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2385, 1, 2},
    {525, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2386, 1, 2},
    {526, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2387, 1, 2},
    {527, ITEM_MOD_SIGNED, ITEM_NUM_ARG, 0, ITEM_COND_PLAIN, 0, 2430, 2372, 1, 2},
    {528, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2372, 1, 2},
    {529, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2476, ITEM_COND_DAMAGE, 0, 2436, 2372, 1, 2},
    {530, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2477, ITEM_COND_PLAIN, 0, 2436, 2372, 1, 2},
    {531, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2477, ITEM_COND_PLAIN, 0, 2436, 2372, 1, 2},
    {532, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2479, ITEM_COND_KIND, 0, 2436, 2372, 1, 2},
    {533, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2480, ITEM_COND_PLAIN, 0, 2436, 2372, 1, 2},
    {534, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2480, ITEM_COND_PLAIN, 0, 2436, 2372, 1, 2},
    {535, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2484, ITEM_COND_PLAIN, 0, 2436, 2372, 1, 2},
    {536, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2485, ITEM_COND_PLAIN, 0, 2436, 2372, 1, 2},
    {537, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2487, ITEM_COND_PLAIN, 0, 2436, 2372, 1, 2},
    {538, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2377, 1, 2},
    {539, ITEM_MOD_LINE, ITEM_NUM_ARG, 2477, ITEM_COND_PLAIN, 0, 2436, 2378, 2, 0},
    {540, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2480, ITEM_COND_PLAIN, 0, 2430, 2381, 1, 2},
    {541, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {542, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {543, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2392, 1, 2},
    {544, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2373, 1, 2},
    {545, ITEM_MOD_LINE, ITEM_NUM_ARG, 2480, ITEM_COND_PLAIN, 0, 2436, 2376, 2, 0},
    {546, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2484, ITEM_COND_PLAIN, 0, 2430, 2377, 1, 2},
    {547, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {548, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {549, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2384, 1, 2},
    {550, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2388, 1, 2},
    {551, ITEM_MOD_LINE, ITEM_NUM_ARG, 2484, ITEM_COND_PLAIN, 0, 2436, 2392, 2, 0},
    {552, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2485, ITEM_COND_PLAIN, 0, 2430, 2373, 1, 2},
    {553, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {554, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {555, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2378, 1, 2},
    {556, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2381, 1, 2},
    {557, ITEM_MOD_LINE, ITEM_NUM_ARG, 2485, ITEM_COND_PLAIN, 0, 2436, 2384, 2, 0},
    {558, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2487, ITEM_COND_PLAIN, 0, 2430, 2388, 1, 2},
    {559, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {560, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {561, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2376, 1, 2},
    {562, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2377, 1, 2},
    {563, ITEM_MOD_LINE, ITEM_NUM_ARG, 2487, ITEM_COND_PLAIN, 0, 2436, 2378, 2, 0},
    {564, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2488, ITEM_COND_PLAIN, 0, 2430, 2381, 1, 2},
    {565, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {566, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {567, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2392, 1, 2},
    {568, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2373, 1, 2},
    {569, ITEM_MOD_LINE, ITEM_NUM_ARG, 2488, ITEM_COND_PLAIN, 0, 2436, 2376, 2, 0},
    {570, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2490, ITEM_COND_PLAIN, 0, 2430, 2377, 1, 2},
    {571, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {572, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {573, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2384, 1, 2},
    {574, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2388, 1, 2},
    {575, ITEM_MOD_LINE, ITEM_NUM_ARG, 2490, ITEM_COND_PLAIN, 0, 2436, 2392, 2, 0},
    {576, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {577, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {578, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {579, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2378, 1, 2},
    {580, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2381, 1, 2},
    {581, ITEM_MOD_LINE, ITEM_NUM_ARG, 0, ITEM_COND_PLAIN, 0, 2436, 2384, 2, 0},
    {582, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2477, ITEM_COND_PLAIN, 0, 2430, 2388, 1, 2},
    {583, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {584, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {585, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2376, 1, 2},
    {586, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {587, ITEM_MOD_LINE, ITEM_NUM_ARG, 2477, ITEM_COND_PLAIN, 0, 2436, 2378, 2, 0},
    {588, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {589, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {590, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {591, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {592, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {593, ITEM_MOD_LINE, ITEM_NUM_ARG, 2480, ITEM_COND_PLAIN, 0, 2436, 2376, 2, 0},
    {594, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2484, ITEM_COND_PLAIN, 0, 2430, 2377, 1, 2},
    {595, ITEM_MOD_NAME_PART, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {596, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2439, 2391, 1, 2},
    {597, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {598, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {599, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {600, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2485, ITEM_COND_PLAIN, 0, 2430, 2373, 1, 2},
    {601, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {602, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {603, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2378, 1, 2},
    {604, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {605, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {606, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2487, ITEM_COND_PLAIN, 0, 2430, 2388, 1, 2},
    {607, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {608, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {609, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2376, 1, 2},
    {610, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2377, 1, 2},
    {611, ITEM_MOD_LINE, ITEM_NUM_ARG, 2487, ITEM_COND_PLAIN, 0, 2436, 2378, 2, 0},
    {612, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {613, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {614, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {615, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2392, 1, 2},
    {616, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {617, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {618, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {619, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {620, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {621, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2384, 1, 2},
    {622, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2388, 1, 2},
    {623, ITEM_MOD_LINE, ITEM_NUM_ARG, 2490, ITEM_COND_PLAIN, 0, 2436, 2392, 2, 0},
    {624, ITEM_MOD_LINE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2373, 1, 2},
    {625, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {626, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {627, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2378, 1, 2},
    {628, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2381, 1, 2},
    {629, ITEM_MOD_LINE, ITEM_NUM_ARG, 0, ITEM_COND_PLAIN, 0, 2436, 2384, 2, 0},
    {630, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {631, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {632, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {633, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {634, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2377, 1, 2},
    {635, ITEM_MOD_LINE, ITEM_NUM_ARG, 2477, ITEM_COND_PLAIN, 0, 2436, 2378, 2, 0},
    {636, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2480, ITEM_COND_PLAIN, 0, 2430, 2381, 1, 2},
    {637, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {638, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {639, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2392, 1, 2},
    {640, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2373, 1, 2},
    {641, ITEM_MOD_LINE, ITEM_NUM_ARG, 2480, ITEM_COND_PLAIN, 0, 2436, 2376, 2, 0},
    {642, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2484, ITEM_COND_PLAIN, 0, 2430, 2377, 1, 2},
    {643, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {644, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
    {645, ITEM_MOD_PER_VALUE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2436, 2384, 1, 2},
    {646, ITEM_MOD_SCALED3, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 2430, 2388, 1, 2},
    {647, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {648, ITEM_MOD_NOTHING, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {649, ITEM_MOD_DAMAGE, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 2},
    {650, ITEM_MOD_SKILL, ITEM_NUM_VALUE, 0, ITEM_COND_PLAIN, 0, 0, 0, 1, 1},
};
// Pins the id span, 650 - 514 + 1 = 137. Rows are found by position and not by their id field, so
// they must stay in id order without gaps.
static_assert(std::size(s_modRows) == 137);

// Id 513 lies just below the table's range, so its row stands alone and DescribeMods picks it by
// hand.
const ItemModRow s_mod513 = {513, ITEM_MOD_LINE, ITEM_NUM_VALUE, 2484, ITEM_COND_PLAIN, 0, 2430, 2372, 1, 2};

// Takes any index: 0 to 13 give the table's name, and anything from 14 up gives string 3, so
// callers need no check of their own.
uint32_t DamageNameId(uint32_t damage) {
    return damage < DAMAGES ? ConstCharGetDamageName(damage) : 3;
}

// Bit 0x10 forbids name parts unless 0x10000000 is set as well: flags 0x10 refuse, while
// 0x10000010 and 0 allow. AddNamePart applies the same test to prefixes.
bool SuffixAllowed(const ItemName* b) {
    return !((b->m_itemFlags & 0x10) && !(b->m_itemFlags & 0x10000000));
}

// The caller chooses the scratch buffer. Strings that go into one call together need different
// buffers, or the second encoding would replace the first before it is used.
const char16_t* Coded(TextBuffer* scratch, uint32_t stringId) {
    return TextBufferEncodeString(scratch, stringId);
}

// Starts one more condition part: parts of one line are joined by 2475.
TextBuffer* Condition(ItemName* b) {
    // The joiner is written here, before the new part exists. Callers must therefore check their
    // arguments first and append right after this call, or a joiner would be left with nothing
    // behind it.
    if (b->m_condition.Count())
        TextBufferAppendString(&b->m_condition, 2475);
    return &b->m_condition;
}

// Sets where the pending line will go when it is flushed, not where text is being written now. If
// several words add to one line, the last target set before the flush takes the whole line, so a
// line with its own target needs a flush first.
void LineTarget(ItemName* b, uint32_t block, uint32_t colour) {
    b->m_block     = block;
    b->m_colorCurr = colour;
}

// Whether a line's text is wanted: without a description only that there
// is a line counts (its colour marks the name), and its text is not built.
bool LineWanted(ItemName* b) {
    if (!(b->m_flags & F_NO_BLOCKS))
        return true;
    // Lets FlushLine act as if text were pending. Without it a build with no description would
    // skip the colour step, and the name could come out in another colour than in a build with
    // one.
    b->m_lineHeld = true;
    return false;
}

// Line s with label t and a number.
void LineLabelNumber(ItemName* b, uint32_t s, uint32_t t, uint32_t number) {
    if (LineWanted(b))
        TextBufferAppendStringParams(&b->m_line, s, P_CODED1, Coded(&b->m_scratch[2], t), P_NUM1, number, P_END);
}

// Ends the pending line: settles its colour, writes it and its conditions to the target block, and
// empties both buffers for the next one.
void FlushLine(ItemName* b) {
    // Conditions without a line are kept, not dropped, so they attach to the next line that is
    // flushed, even one from a later group. Those that never meet a line are cleared when the next
    // build starts.
    if (!b->m_line.Count() && !b->m_lineHeld)
        return;
    b->m_lineHeld = false;
    ASSERT(b->m_block < 3);
    uint32_t colour = b->m_colorCurr;
    // Colour 2 is chosen by item flags, with 0x10 tested first. Flags 0x10 give 6 and so string
    // 2371, 0x10000010 gives 7 and 65820, and no matching flag gives 3 and 2364.
    if (colour == 2) {
        uint32_t f = b->m_itemFlags;
        colour = f & 0x10 ? (f & 0x10000000 ? 7 : 6) : f & 0x400000 ? 4 : f & 0x20000 ? 5 : 3;
        // Compose reads this for the colour of a name that no item flag colours, so it must be set
        // before the early return below.
        b->m_flags |= F_ATTRIB_COLOURED;
    }
    // The blocks are read only for the description; a line still colours the name.
    if (b->m_flags & F_NO_BLOCKS) {
        // Conditions are still collected when no description was asked for. They are dropped here
        // with their flag so they do not pile up over the item's lines.
        if (b->m_condition.Count()) {
            b->m_flags &= ~F_ATTRIB_COND;
            b->m_condition.SetCount(0);
        }
        b->m_line.SetCount(0);
        return;
    }
    TextBuffer* block = &b->m_blocks[b->m_block];
    // String 2 separates entries, so it goes in only when the block already holds one and a block
    // never starts with it.
    if (block->Count())
        TextBufferAppendString(block, 2);
    // The value 9 set by ItemNameInit fails here, which catches a line written before a build has
    // set a colour.
    ASSERTMSG(colour < std::size(s_colorText), "m_colorCurr < arrsize(s_colorText)");
    ASSERTMSG(s_colorText[colour] != NONE, "s_colorText[m_colorCurr] != TEXTSTRS");
    if (b->m_flags & F_COLORS)
        TextBufferAppendStringParams(block, s_colorText[colour], P_CODED1, b->m_line.Ptr(), P_END);
    else
        TextBufferAppendCoded(block, b->m_line.Ptr());
    // Conditions follow their line within the same entry, after all parts have been gathered. They
    // are wrapped as one text through string 2472.
    if (b->m_condition.Count()) {
        TextBufferEncodeStringParams(&b->m_scratch[0], 2472, P_CODED1, b->m_condition.Ptr(), P_END);
        if (b->m_flags & F_COLORS) {
            // The mask must match in both bits: 2369 needs the caller's F_BIT9 request and a
            // requirement among the conditions. Either one alone gives 2366.
            uint32_t wrap = (b->m_flags & (F_BIT9 | F_ATTRIB_COND)) == (F_BIT9 | F_ATTRIB_COND) ? 2369 : 2366;
            TextBufferAppendStringParams(block, wrap, P_CODED1, b->m_scratch[0].Ptr(), P_END);
        } else {
            TextBufferAppendCoded(block, b->m_scratch[0].Ptr());
        }
        // Cleared along with the text it describes, or the next line's plain condition would be
        // coloured as a requirement.
        b->m_flags &= ~F_ATTRIB_COND;
        b->m_condition.SetCount(0);
    }
    b->m_line.SetCount(0);
}

// Writes one complete line. The target is set before any flush, so text still pending from earlier
// would be merged into this line and moved to its block.
void HeaderLine(ItemName* b, uint32_t block, uint32_t colour, uint32_t stringId) {
    LineTarget(b, block, colour);
    if (LineWanted(b))
        TextBufferAppendString(&b->m_line, stringId);
    FlushLine(b);
}

// Reads the part from the word's low bits: bit 17 marks an inscription, otherwise bit 0 set means
// suffix and clear means prefix, and bits 1 to 16 hold the table index. Low bits 0x25 give index
// 18 as a suffix, and 0x20024 gives index 18 as an inscription.
void AddNamePart(ItemName* b, uint32_t word) {
    // Leaving before m_valuePart is set also stops the following word from supplying a suffix, so
    // the name stays free of parts altogether.
    if (b->m_flags & F_NO_PARTS)
        return;
    uint32_t index = (word & 0x1ffff) >> 1;
    // The index comes straight from the word, so it is checked before the table is read. A bad one
    // leaves no trace, not even the flag that would block a later part.
    if (index >= ITEM_ATTRIBUTES)
        return;
    uint32_t part = ConstItemGetAttributeName(index);
    if (word & 0x20000) {
        b->m_valuePart = PART_INSCRIPTION;
        if (!(b->m_flags & F_INSCRIPTION)) {
            b->m_inscription = part;
            // Type 8 is named by its inscription in Compose, so a line here would say the same
            // thing twice.
            if (b->m_itemType != 8) {
                // Writes out what earlier words of the group left pending, so that it keeps its
                // own block and colour.
                FlushLine(b);
                LineTarget(b, 1, 2);
                if (LineWanted(b))
                    TextBufferAppendStringParams(&b->m_line, 56261, P_CODED1, Coded(&b->m_scratch[2], part), P_END);
                FlushLine(b);
            }
        }
        b->m_flags |= F_INSCRIPTION;
    } else if (word & 1) {
        // Recorded even if the text below is refused or missing. That is what lets the next word
        // supply the suffix when the table has no string for this one.
        b->m_valuePart = PART_SUFFIX;
        if (!(b->m_flags & F_SUFFIX) && SuffixAllowed(b) && part != NONE) {
            TextBufferEncodeString(&b->m_suffix, part);
        }
        b->m_flags |= F_SUFFIX;
    } else {
        b->m_valuePart = PART_PREFIX;
        // Unlike a suffix, a prefix without a string stays empty, since no later word can fill it
        // in.
        if (!(b->m_flags & F_PREFIX) && SuffixAllowed(b) && part != NONE)
            TextBufferEncodeString(&b->m_prefix, part);
        b->m_flags |= F_PREFIX;
    }
}

// A word right after a suffix part may name the suffix.
void SupplySuffix(ItemName* b, uint32_t previousPart, const char16_t* coded) {
    // The added 1 copies the terminating zero, because Compose reads the buffer back as a
    // zero-ended string. Text that is already there wins over the supplied one.
    if (previousPart == PART_SUFFIX && !b->m_suffix.Count() && SuffixAllowed(b))
        b->m_suffix.Add(coded, StrLen(coded) + 1);
}

// An index outside the table adds nothing. Since CHAR_ATTRIBS itself is outside, DamageLine can
// pass m_attribRestrict without checking whether the item has a requirement.
void AttributeCondition(ItemName* b, uint32_t attrib, uint32_t conditionId, uint32_t value) {
    if (attrib >= CHAR_ATTRIBS)
        return;
    TextBufferAppendStringParams(Condition(b), conditionId, P_CODED1, Coded(&b->m_scratch[1], ConstAttribGetName(attrib)),
                                 P_NUM1, value, P_END);
    b->m_flags |= F_ATTRIB_COND;
}

// Builds the line from two numbers, the low byte and the argument, plus a damage type found
// earlier. It depends on DescribeCondition having met the type word first, and the type stays in
// force for later groups of the same build.
void DamageLine(ItemName* b, uint32_t word) {
    uint32_t value = word & 0xff, arg = ItemModArg(word);
    LineTarget(b, 1, b->m_itemFlags & 0x400000 ? 2 : 1);
    if (LineWanted(b)) {
        // With no type word read, the value 14 selects string 2440 with the general label 2382.
        // The value 15 is not equal to 14, so it takes 2441 with the fallback name, string 3.
        const uint32_t damage = b->m_damageType == DAMAGES ? 2382 : DamageNameId(b->m_damageType);
        TextBufferAppendStringParams(&b->m_line, b->m_damageType == DAMAGES ? 2440 : 2441, P_CODED1,
                                     Coded(&b->m_scratch[2], damage), P_NUM1, value, P_NUM2, arg, P_END);
    }
    // The requirement comes from the scan in ItemNameBuild that runs before any group, so its word
    // may stand anywhere in the list.
    AttributeCondition(b, b->m_attribRestrict, 2473, b->m_attribValue);
}

// The skill id is bits 0 to 12 and the rank bits 13 and 14. Low bits 0x4005 give skill 5 at rank
// 2.
void SkillLine(ItemName* b, uint32_t word, uint32_t previousPart) {
    uint32_t skillId = word & 0x1fff;
    if (skillId >= CONST_SKILLS)
        return;
    const SkillData* skill = ConstSkillGet(skillId);
    uint32_t         rank  = (word >> 13) & 3;
    // A description outside the string table gives no line, but the conditions below are still
    // added and will attach to whatever line is flushed next.
    if (skill->description < TEXT_STRING_COUNT) {
        LineTarget(b, 1, 1);
        int32_t scaled = ConstSkillScaleValue(rank, skill->scale0, skill->scale15);
        if (LineWanted(b))
            TextBufferAppendStringParams(&b->m_line, skill->description, P_NUM1, uint32_t(scaled), P_END);
    }
    if (skill->flags & 0x10000)
        TextBufferAppendString(Condition(b), 2481);
    if (skill->flags & 0x20000)
        TextBufferAppendString(Condition(b), 2482);
    // The skill names the suffix only when the word just before it was a suffix part. SupplySuffix
    // checks again, but testing here avoids encoding names that would be thrown away.
    if (previousPart == PART_SUFFIX && skill->name < TEXT_STRING_COUNT) {
        const char16_t* name = Coded(&b->m_scratch[1], skill->name);
        // Rank 0 leaves the bare name. Ranks 1 to 3 combine it with strings 2394 to 2396, using a
        // separate scratch buffer for the name, the rank word and the result.
        if (rank)
            name = TextBufferEncodeStringParams(&b->m_scratch[0], 2443, P_CODED1, name, P_CODED2,
                                                Coded(&b->m_scratch[2], 2393 + rank), P_END);
        SupplySuffix(b, previousPart, name);
    }
}

// Adds the row's fixed condition, with the word's argument read as condParam says: a damage index,
// a kind index or a number. Condition 0 in a row means there is none.
void RowCondition(ItemName* b, const ItemModRow& row, uint32_t arg) {
    if (!row.condition)
        return;
    switch (row.condParam) {
    case ITEM_COND_DAMAGE:
        TextBufferAppendStringParams(Condition(b), row.condition, P_CODED1, Coded(&b->m_scratch[1], DamageNameId(arg)),
                                     P_END);
        break;
    case ITEM_COND_KIND:
        // The check comes before Condition is called, so a kind outside the table adds neither
        // text nor a joiner.
        if (arg < CHAR_KINDS)
            TextBufferAppendStringParams(Condition(b), row.condition, P_CODED1,
                                         Coded(&b->m_scratch[1], ConstCharGetKindName(arg)), P_END);
        break;
    case ITEM_COND_LABEL_ARG:
        // The label is fixed by the row and the word gives just the number. Row 519 puts label
        // 2376 and the argument into string 2439.
        TextBufferAppendStringParams(Condition(b), row.condition, P_CODED1, Coded(&b->m_scratch[1], row.condLabel),
                                     P_NUM1, arg, P_END);
        break;
    default:
        TextBufferAppendString(Condition(b), row.condition);
        break;
    }
}

// Turns one word into text by its row's family. The result usually stays pending, so that other
// words of the group can add to the same line before DescribeMods flushes it.
void DescribeRow(ItemName* b, const ItemModRow& row, uint32_t word, uint32_t previousPart) {
    uint32_t arg = ItemModArg(word), value = word & 0xff;
    switch (row.family) {
    case ITEM_MOD_LINE: {
        RowCondition(b, row, arg);
        // Picks the number to show: the argument, what the argument leaves of 100, or the low
        // byte. Row 515 with argument 20 shows 80, for instance.
        uint32_t number = row.number == ITEM_NUM_ARG ? arg : row.number == ITEM_NUM_100_MINUS_ARG ? 100 - arg : value;
        LineTarget(b, row.block, row.colour);
        LineLabelNumber(b, row.line, row.label, number);
        break;
    }
    case ITEM_MOD_SIGNED:
        // Bit 17 of the word is the sign of the 9 bits below it.
        LineTarget(b, row.block, row.colour);
        // The sign selects the string and the number is passed without it: argument 0x205 gives
        // string 2431 with 5, and argument 5 gives 2430 with 5.
        LineLabelNumber(b, arg & 0x200 ? 2431 : 2430, row.label, arg & 0x1ff);
        break;
    case ITEM_MOD_NAME_PART:
        AddNamePart(b, word);
        break;
    case ITEM_MOD_DAMAGE:
        DamageLine(b, word);
        break;
    case ITEM_MOD_SKILL:
        SkillLine(b, word, previousPart);
        break;
    case ITEM_MOD_PER_VALUE:
        LineTarget(b, row.block, row.colour);
        LineLabelNumber(b, row.line, row.label, value);
        // Bits 0 to 8 of the argument each switch on one named condition. Argument 0x5 adds
        // conditions 0 and 2, joined into the same condition text.
        for (uint32_t condition = 0; condition < 9; ++condition) {
            if (arg >> condition & 1)
                TextBufferAppendString(Condition(b), ConstCharGetConditionName(condition));
        }
        break;
    case ITEM_MOD_SCALED3: {
        uint32_t t = b->m_itemType;
        // These five types, whose table rows have slots 2 to 6, get one line with the plain value.
        // Other types get three lines, each with its own condition: a value of 5 gives 5, 10 and
        // 15.
        bool     single = t == 4 || t == 7 || t == 13 || t == 16 || t == 19;
        for (uint32_t scale = 1; scale <= (single ? 1u : 3u); ++scale) {
            // Flushing at the top keeps each step on a line of its own and must come before the
            // condition is added, or that condition would go with the previous step. The last step
            // is left for the group's final flush.
            FlushLine(b);
            if (!single)
                TextBufferAppendString(Condition(b), 51814 + scale);
            LineTarget(b, row.block, row.colour);
            LineLabelNumber(b, row.line, row.label, value * scale);
        }
        break;
    }
    default:
        break;
    }
}

// Ids 1-20: conditions and name parts.
void DescribeCondition(ItemName* b, uint32_t id, uint32_t word, uint32_t previousPart) {
    uint32_t arg = ItemModArg(word), value = word & 0xff;
    switch (id) {
    case 1:
        AttributeCondition(b, arg, 2473, value);
        break;
    case 3: TextBufferAppendString(Condition(b), 2477); break;
    case 4: TextBufferAppendString(Condition(b), 2480); break;
    case 5: {
        const char16_t* name = Coded(&b->m_scratch[1], DamageNameId(arg));
        TextBufferAppendStringParams(Condition(b), 2476, P_CODED1, name, P_END);
        // Remembered for a later DamageLine. An index outside the table is stored as 15, because
        // 14 would say that no type word was present.
        b->m_damageType = arg < DAMAGES ? arg : DAMAGES + 1;
        SupplySuffix(b, previousPart, name);
        break;
    }
    case 6:
        // Words whose top two bits are 2 state a requirement and become a condition. With 0 or 1
        // there the same argument is shown as a line of its own, and 3 is filtered out by
        // DescribeMods.
        if (word >> 30 == 2) {
            TextBufferAppendStringParams(Condition(b), 2473, P_CODED1, Coded(&b->m_scratch[1], 2390), P_NUM1, arg,
                                         P_END);
            b->m_flags |= F_ATTRIB_COND;
        } else {
            LineTarget(b, 2, 0);
            LineLabelNumber(b, 2474, 2389, arg);
        }
        break;
    case 7:
        AddNamePart(b, word);
        break;
    case 8:
        // Tested before anything is written, so an unknown kind leaves both the condition text and
        // m_kind as they were.
        if (arg >= CHAR_KINDS)
            break;
        TextBufferAppendStringParams(Condition(b), 2479, P_CODED1, Coded(&b->m_scratch[1], ConstCharGetKindName(arg)),
                                     P_END);
        b->m_kind = arg;
        break;
    case 9: TextBufferAppendString(Condition(b), 2484); break;
    case 10: TextBufferAppendString(Condition(b), 2496); break;
    case 11:
    case 20: {
        uint32_t typeWord = ItemTypeNameStringId(arg);
        // A type without a word of its own drops the condition, so no joiner or half-filled text
        // is left behind.
        if (typeWord == NONE)
            break;
        TextBufferAppendStringParams(Condition(b), id == 11 ? 52124 : 52125, P_CODED1,
                                     Coded(&b->m_scratch[1], typeWord), P_END);
        b->m_flags |= F_ATTRIB_COND;
        break;
    }
    case 12: TextBufferAppendString(Condition(b), 2489); break;
    case 13: TextBufferAppendString(Condition(b), 2495); break;
    case 14:
        AttributeCondition(b, arg, 2483, value);
        break;
    case 15:
    case 16:
        TextBufferAppendStringParams(Condition(b), id == 15 ? 27726 : 31874, P_NUM1, arg, P_END);
        break;
    case 17: TextBufferAppendString(Condition(b), 2490); break;
    case 18: TextBufferAppendString(Condition(b), 52062); break;
    case 19: TextBufferAppendString(Condition(b), 52064); break;
    default: break;
    }
}

// Describes one group. Its words share the pending line and conditions, so a condition word may
// stand before or after the line it belongs to, and the flush at the end writes them together.
void DescribeMods(ItemName* b, const uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = words[i];
        // Skips words with both top bits set or with bit 18 set. The jump comes before m_valuePart
        // is reset, so a skipped word does not separate a suffix part from the word that names it.
        if (word >= 0xc0000000 || (word & 0x40000))
            continue;
        // Saved and then cleared, so a suffix part reaches just the next described word. An id
        // that nothing below handles still uses up that chance, and the end of a group does not
        // reset it.
        uint32_t previousPart = b->m_valuePart;
        b->m_valuePart        = 0;
        uint32_t id           = ItemModId(word);
        if (id >= 1 && id <= 20)
            DescribeCondition(b, id, word, previousPart);
        else if (id == 513)
            DescribeRow(b, s_mod513, word, previousPart);
        else if (const ItemModRow* row = ItemNameGetModRow(id))
            DescribeRow(b, *row, word, previousPart);
    }
    FlushLine(b);
}

// Puts the final name into out, using the parts and flags gathered by the modifiers. It must run
// after the last flush, because a flushed line can still change the name's colour.
void Compose(ItemName* b, uint32_t count, TextBuffer* out) {
    ASSERTMSG(b->m_baseName, "m_baseName");
    TextBuffer* name = &b->m_scratch[0];
    // The inscription replaces the whole name here: base name, quantity, prefix, suffix and colour
    // are all left out, and just the extra price mark can follow.
    if (b->m_itemType == 8 && b->m_inscription != NONE) {
        TextBufferEncodeStringParams(out, 56261, P_CODED1, Coded(&b->m_scratch[1], b->m_inscription), P_END);
        if (b->m_flags & F_EXTRA_PRICE)
            TextBufferAppendString(out, 71729);
        return;
    }
    bool            prefix = b->m_prefix.Count(), suffix = b->m_suffix.Count();
    bool            alt    = b->m_flags & F_ALT_JOIN;
    const char16_t* base   = b->m_baseName;
    const char16_t* p      = prefix ? b->m_prefix.Ptr() : nullptr;
    const char16_t* s      = suffix ? b->m_suffix.Ptr() : nullptr;
    // The format depends on quantity, prefix and suffix together. Quantities 0 and 1 show no
    // number unless F_ALWAYS_COUNT is set. With quantity 5 and a prefix alone the string is 2358,
    // and with quantity 1 and both parts it is 2353.
    if (count > 1 || (b->m_flags & F_ALWAYS_COUNT)) {
        if (prefix && suffix)
            TextBufferEncodeStringParams(name, alt ? 2360 : 2359, P_NUM1, count, P_CODED1, base, P_CODED2, p, P_CODED3,
                                         s, P_END);
        else if (prefix)
            TextBufferEncodeStringParams(name, 2358, P_NUM1, count, P_CODED1, base, P_CODED2, p, P_END);
        else if (suffix)
            TextBufferEncodeStringParams(name, alt ? 2362 : 2361, P_NUM1, count, P_CODED1, base, P_CODED3, s, P_END);
        else
            TextBufferEncodeStringParams(name, 2357, P_NUM1, count, P_CODED1, base, P_END);
    } else {
        if (prefix && suffix)
            TextBufferEncodeStringParams(name, alt ? 2354 : 2353, P_CODED1, base, P_CODED2, p, P_CODED3, s, P_END);
        else if (prefix)
            TextBufferEncodeStringParams(name, 2352, P_CODED1, base, P_CODED2, p, P_END);
        else if (suffix)
            TextBufferEncodeStringParams(name, alt ? 2356 : 2355, P_CODED1, base, P_CODED3, s, P_END);
        else {
            // With nothing to combine, the base name is copied as it is, including its terminating
            // zero, so both branches leave the same kind of text in the buffer.
            name->SetCount(0);
            name->Add(base, StrLen(base) + 1);
        }
    }
    if (b->m_flags & F_COLORS) {
        uint32_t f    = b->m_itemFlags;
        // The first match wins: flags 0x20010 give 2371 by bit 0x10, whatever 0x20000 says. The
        // last choice depends on whether some line was flushed with colour 2.
        uint32_t wrap = f & 0x10 ? (f & 0x10000000 ? 65820 : 2371)
                        : f & 0x20000                 ? 2368
                        : f & 0x400000                ? 2370
                        : b->m_flags & F_ATTRIB_COLOURED ? 2367
                                                         : 2365;
        TextBufferEncodeStringParams(out, wrap, P_CODED1, name->Ptr(), P_END);
    } else {
        out->SetCount(0);
        out->Add(name->Ptr(), name->Count());
    }
    if (b->m_flags & F_EXTRA_PRICE)
        TextBufferAppendString(out, 71729);
}

// Any pending line is flushed first, since setting the target would otherwise move it to block 2.
// The amount and the label use separate scratch buffers because one call reads both.
void PriceLine(ItemName* b, uint32_t label, uint32_t amount, uint32_t colour) {
    FlushLine(b);
    LineTarget(b, 2, colour);
    if (LineWanted(b)) {
        const char16_t* money = ItemFormatMoneyInto(&b->m_scratch[1], amount, 1);
        TextBufferAppendStringParams(&b->m_line, 2442, P_CODED1, Coded(&b->m_scratch[2], label), P_CODED2, money,
                                     P_END);
    }
    FlushLine(b);
}

// Types with no header line give NONE, which the caller tests. Type 11 gets none if item flag
// 0x20000 or 0x100 is set, and otherwise bit 0x20 chooses between its two strings.
uint32_t HeaderTypeString(uint32_t type, uint32_t itemFlags) {
    switch (type) {
    case 0:
    case 17: return 2461;
    case 8: return 2454;
    case 21: return 2460;
    case 11:
        if (itemFlags & (0x20000 | 0x100))
            return NONE;
        return itemFlags & 0x20 ? 2458 : 2457;
    default: return NONE;
    }
}

// Has its own set of types: 0, 8 and 17 have both a header and a closing line, 11 and 21 just a
// header, and 10, 14, 31, 33 and 34 just a closing line.
uint32_t ClosingTypeString(uint32_t type) {
    switch (type) {
    case 0:
    case 17: return 2462;
    case 8: return 2455;
    case 10: return 2456;
    case 14: return 2459;
    case 31: return 2463;
    case 33: return 771;
    case 34: return 770;
    default: return NONE;
    }
}

} // namespace

// Prepares a builder before its first build. Values such as colour 9 and block 3 are deliberately
// outside the usable range, so a line flushed before ItemNameBuild sets real ones fails the
// asserts in FlushLine.
void ItemNameInit(ItemName* b) {
    b->m_condition.SetCount(0);
    b->m_condition.Reserve(32);
    for (TextBuffer* buffer : {&b->m_prefix, &b->m_line, &b->m_suffix}) {
        buffer->SetCount(0);
        buffer->Reserve(16);
    }
    for (TextBuffer& block : b->m_blocks) {
        block.SetCount(0);
        block.Reserve(32);
    }
    b->m_colorCurr   = 9;
    b->m_damageType  = DAMAGES;
    b->m_inscription = NONE;
    b->m_itemType    = ITEM_TYPES;
    b->m_block       = 3;
}

// Resets the builder, writes the lines into three blocks, and composes the requested outputs last.
// The output pointers refer to the builder's own buffers and hold until its next build. The return
// value is the last output requested, in the order name, singular, description. It is null if none
// was requested or if a requested description came out empty.
const char16_t* ItemNameBuild(ItemName* b, const char16_t* baseName, uint32_t quantity, uint32_t itemType,
                              uint32_t value, uint32_t requestFlags, uint32_t itemFlags, uint32_t count2,
                              uint32_t extraValue, uint32_t modifierCount, const uint32_t modifiers[],
                              const char16_t** name, const char16_t** singularName, const char16_t** description) {
    // The pointer is kept without copying the text, so the base name must stay alive until Compose
    // has read it at the end of the call.
    b->m_baseName       = baseName;
    b->m_itemFlags      = itemFlags;
    b->m_itemType       = itemType;
    b->m_value          = value;
    b->m_attribValue    = 0;
    b->m_attribRestrict = CHAR_ATTRIBS;
    b->m_colorCurr      = 1;
    b->m_damageType     = DAMAGES;
    b->m_inscription    = NONE;
    b->m_kind           = CHAR_KINDS;
    b->m_valuePart      = 0;
    b->m_block          = 2;
    b->m_lineHeld       = false;
    for (TextBuffer* buffer : {&b->m_condition, &b->m_prefix, &b->m_line, &b->m_suffix, &b->m_blocks[0],
                               &b->m_blocks[1], &b->m_blocks[2]})
        buffer->SetCount(0);
    // Translates the caller's request bits into the builder's own. A null description turns on
    // F_NO_BLOCKS, which saves building line text that nobody would read.
    b->m_flags = (requestFlags & ITEM_NAME_COLORS ? F_COLORS : 0) | (requestFlags & ITEM_NAME_BIT9 ? F_BIT9 : 0) |
                 (requestFlags & ITEM_NAME_ALWAYS_COUNT ? F_ALWAYS_COUNT : 0) |
                 (requestFlags & ITEM_NAME_NO_PARTS ? F_NO_PARTS : 0) | (description ? 0 : F_NO_BLOCKS);

    // Header lines.
    if ((requestFlags & ITEM_NAME_EXTRA_PRICE) && extraValue)
        b->m_flags |= F_EXTRA_PRICE;
    // Kept as a flag because the closing lines are written after the modifiers, while the request
    // is read here.
    if (requestFlags & ITEM_NAME_TYPE_CLOSING)
        b->m_flags |= F_TYPE_CLOSING;
    if (itemFlags & 0x800000)
        HeaderLine(b, 1, 2, 2453);
    // Both bits matter: bit 27 must be set and bit 26 clear. Flags 0x08000000 give 2 and the line,
    // while 0x0C000000 give 3 and none.
    if ((itemFlags >> 26 & 3) == 2)
        HeaderLine(b, 2, 2, 55327);
    if ((itemFlags & 0x2) && (itemFlags & 0x4000) && itemType)
        HeaderLine(b, 2, 1, 70534);
    if (itemType == 17)
        b->m_flags |= F_NO_MODS;
    if (requestFlags & ITEM_NAME_TYPE_HEADER) {
        // This line goes to block 0, so it opens the description even though lines for blocks 1
        // and 2 may have been written above. The block number sets the order, not the order of the
        // calls.
        uint32_t line = HeaderTypeString(itemType, itemFlags);
        if (line != NONE)
            HeaderLine(b, 0, 1, line);
    }
    if ((itemFlags & 0x200000) && itemType != 5)
        HeaderLine(b, 2, 0, itemType == 32 ? 2452 : 2451);
    // Collects the requirement before any group is described, so that a damage line finds it even
    // when its word comes later. If several such words exist, the last one counts. Id 0x279 is
    // 633, whose table row makes no line of its own.
    for (uint32_t i = 0; i < modifierCount; ++i) {
        uint32_t word = modifiers[i];
        if (word < 0xc0000000 && ItemModId(word) == 0x279) {
            b->m_attribValue = word & 0xff;
            // An attribute the table lacks gives no requirement.
            b->m_attribRestrict = ItemModArg(word) < CHAR_ATTRIBS ? ItemModArg(word) : CHAR_ATTRIBS;
        }
    }

    // The modifiers, group by group: a word with bit 19 ends its group.
    if (!(b->m_flags & F_NO_MODS)) {
        // Start of the group being collected. With five words and bit 19 set on the second, words
        // 0 and 1 form one group and words 2 to 4 the next.
        uint32_t first = 0;
        for (uint32_t i = 0; i < modifierCount; ++i) {
            // A word with both top bits set cannot end a group, matching the test by which
            // DescribeMods ignores it.
            if (modifiers[i] < 0xc0000000 && (modifiers[i] & 0x80000)) {
                DescribeMods(b, modifiers + first, i + 1 - first);
                first = i + 1;
            }
        }
        // The last group needs no closing bit, so trailing words are described as well.
        if (first < modifierCount)
            DescribeMods(b, modifiers + first, modifierCount - first);
    }

    // Closing lines.
    if ((requestFlags & ITEM_NAME_PRICE) && count2 && itemType != 20 && itemType != 3 && (itemFlags & 1))
        PriceLine(b, 2393, quantity * count2, 1);
    // The flag is set only for a non-zero extra value, so this line and the mark that Compose adds
    // to the name appear together or not at all.
    if (b->m_flags & F_EXTRA_PRICE)
        PriceLine(b, 71728, extraValue, 8);
    if (b->m_flags & F_TYPE_CLOSING) {
        uint32_t line = ClosingTypeString(itemType);
        if (line != NONE) {
            FlushLine(b);
            HeaderLine(b, 2, 0, line);
        }
    }
    FlushLine(b);

    const char16_t* last = nullptr;
    // Type 20 takes its number from count2, other types from quantity.
    if (name) {
        Compose(b, itemType == 20 ? count2 : quantity, &b->m_name);
        last = *name = b->m_name.Ptr();
    }
    if (singularName) {
        // A quantity of 1 leaves the number out, though F_ALWAYS_COUNT still shows it here as it
        // does in the full name.
        Compose(b, 1, &b->m_singular);
        last = *singularName = b->m_singular.Ptr();
    }
    if (description) {
        b->m_description.SetCount(0);
        // Blocks are joined in the order 0, 1, 2. Empty ones are skipped before the separator is
        // written, so the text has none at its start, at its end or doubled.
        for (const TextBuffer& block : b->m_blocks) {
            if (!block.Count())
                continue;
            if (b->m_description.Count())
                TextBufferAppendString(&b->m_description, 2);
            TextBufferAppendCoded(&b->m_description, block.Ptr());
        }
        last = *description = b->m_description.Count() ? b->m_description.Ptr() : nullptr;
    }
    return last;
}

uint32_t ItemTypeGetSlot(uint32_t type) {
    return TypeRow(type).slot;
}

// The slot is checked before the shift, so a type without an equip slot gives 0. Type 4 has slot 5
// and gives 32.
uint32_t ItemTypeGetSlotMask(uint32_t type) {
    uint32_t slot = TypeRow(type).slot;
    return slot >= ITEM_EQUIP_SLOTS ? 0 : 1u << slot;
}

// A different set of strings from ItemTypeNameStringId: type 2 gives 37285 here and 931 there.
// Types without a name, or past the table, give NONE.
uint32_t ItemTypeGetNameId(uint32_t type) {
    return TypeRow(type).name;
}

uint32_t ItemTypeGetFlags(uint32_t type) {
    return TypeRow(type).flags;
}

// A type accepts itself without a table lookup. Otherwise the upgrade type picks one compat bit:
// type 2 has 489, with bits 0, 3, 5, 6, 7 and 8, so it accepts upgrade type 37 by bit 5 and
// refuses 39 by bit 4.
uint32_t ItemTypeAcceptsUpgrade(uint32_t upgradeType, uint32_t type) {
    if (upgradeType == type)
        return 1;
    uint32_t bit;
    switch (upgradeType) {
    case 0: bit = 1; break;
    case 37: bit = 5; break;
    case 38: bit = 3; break;
    case 39: bit = 4; break;
    case 40: bit = 0; break;
    case 41: bit = 2; break;
    default: return 0;
    }
    return TypeRow(type).compat >> bit & 1;
}

// Tests the modifier's kind against the item type's compat bits 6, 7 and 8, then against the
// item's own flags. Type 12 with compat 849 has bits 6 and 8 but not 7, so it refuses kind 16
// whatever its flags are.
uint32_t ItemTypeAcceptsModifier(uint32_t modFlags, uint32_t type, uint32_t itemFlags, uint32_t strict) {
    uint32_t kinds  = modFlags & (1u << 16 | 1u << 20 | 1u << 26);
    uint32_t compat = TypeRow(type).compat;
    // Exactly one of the three kind bits must be set. No kind, or a mix of them, is refused, which
    // lets the tests below compare for equality.
    if (std::popcount(kinds) != 1)
        return 0;
    if (kinds == 1u << 26)
        return (compat >> 6 & 1) && (itemFlags >> 27 & 1);
    // Needs item bit 14 clear. The strict test also refuses items that have bits 1 and 6 set while
    // bit 10 is clear, and bit 10 lifts that refusal.
    if (kinds == 1u << 16)
        return (compat >> 7 & 1) && !(itemFlags >> 14 & 1) && !(strict && (itemFlags & 0x442) == 0x42);
    // What remains is the bit 20 kind, which needs item bit 15 clear. In strict mode a type with
    // compat bit 9 also needs item bit 10 set.
    return (compat >> 8 & 1) && !(itemFlags >> 15 & 1) && !(strict && (compat >> 9 & 1) && !(itemFlags >> 10 & 1));
}

// Gives the word for a type as used in conditions 11 and 20. Types with no entry give NONE, on
// which DescribeCondition leaves the condition out.
uint32_t ItemTypeNameStringId(uint32_t type) {
    switch (type) {
    case 1: return 34036;
    case 2: return 931;
    case 3: return 956;
    case 4: return 948;
    case 5: return 946;
    case 6: return 950;
    case 7: return 936;
    case 8: return 940;
    case 9: return 32224;
    case 10: return 960;
    case 11: return 32222;
    case 12: return 952;
    case 14: return 911;
    case 15: return 944;
    case 16: return 942;
    case 19: return 923;
    case 20: return 938;
    case 21: return 958;
    case 23: return 32219;
    case 24: return 32220;
    case 25: return 954;
    case 26: return 38863;
    case 27: return 36382;
    case 28: return 18450;
    case 29: return 51773;
    default: return NONE;
    }
}

// Splits the amount at 1000 and drops a part that is zero: 950 uses string 2498, 3000 uses 2499
// with 3, and 3250 passes 3 and 250. The flag matters only when both parts are shown. Zero takes
// the first path and is shown as 0.
const char16_t* ItemFormatMoneyInto(TextBuffer* out, uint32_t amount, uint32_t flag) {
    if (amount < 1000)
        return TextBufferEncodeStringParams(out, 2498, P_NUM1, amount, P_END);
    if (amount % 1000 == 0)
        return TextBufferEncodeStringParams(out, 2499, P_NUM1, amount / 1000, P_END);
    return TextBufferEncodeStringParams(out, flag ? 2500 : 2501, P_NUM1, amount / 1000, P_NUM2, amount % 1000, P_END);
}

// The same split as ItemFormatMoneyInto, but encoded without a buffer from the caller. A change to
// the limits or strings must be made in both.
const char16_t* ItemFormatMoney(uint32_t amount, uint32_t flag) {
    if (amount < 1000)
        return TextEncodeStringParams(2498, P_NUM1, amount, P_END);
    if (amount % 1000 == 0)
        return TextEncodeStringParams(2499, P_NUM1, amount / 1000, P_END);
    return TextEncodeStringParams(flag ? 2500 : 2501, P_NUM1, amount / 1000, P_NUM2, amount % 1000, P_END);
}

// Looks up by position: id 633 is entry 119. Ids outside the table, including 513, give null,
// which DescribeMods takes as nothing to describe. The row belongs to the constant table and must
// not be freed.
const ItemModRow* ItemNameGetModRow(uint32_t id) {
    if (id < ITEM_MOD_FIRST || id > ITEM_MOD_LAST)
        return nullptr;
    return &s_modRows[id - ITEM_MOD_FIRST];
}
