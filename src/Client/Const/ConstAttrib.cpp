// The attribute index is sorted by profession once at start-up; ties keep
// attribute id order, so a profession's attributes come in a fixed order.
#include "Client/Const/ConstAttrib.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstAttrib.inc"
static_assert(std::size(s_attrib) == CHAR_ATTRIBS);

// Sorts pointers rather than rows, so s_attrib stays in attribute id order for Row while
// ConstAttribEnum walks the professions in runs.
struct AttribIndex {
    std::array<const ConstAttribRow*, CHAR_ATTRIBS> rows;
    AttribIndex() {
        for (uint32_t i = 0; i < CHAR_ATTRIBS; ++i)
            rows[i] = &s_attrib[i];
        std::sort(rows.begin(), rows.end(), [](const ConstAttribRow* a, const ConstAttribRow* b) {
            return a->profession != b->profession ? a->profession < b->profession : a->attribute < b->attribute;
        });
    }
};
// Filled during static initialisation, so ConstAttribEnum must not be called from static
// initialisers in other source files.
const AttribIndex s_index;

const ConstAttribRow& Row(uint32_t index) {
    ASSERTMSG(index < std::size(s_attrib), "index < arrsize(s_attrib)");
    return s_attrib[index];
}
}  // namespace

uint32_t ConstAttribGetProfession(uint32_t index) {
    return Row(index).profession;
}

uint32_t ConstAttribGetName(uint32_t index) {
    return Row(index).name;
}

uint32_t ConstAttribGetDescription(uint32_t index) {
    return Row(index).description;
}

uint32_t ConstAttribGetFlags(uint32_t index) {
    return Row(index).flags;
}

// Position 0 triggers the search for the profession's first row; later calls continue from the
// stored position. If its rows sit at 5..8, four calls return their ids and leave 9, and the next
// finds another profession and returns 51. The end does not advance the position, so repeating the
// call gives 51 again.
uint32_t ConstAttribEnum(uint32_t profession, uint32_t* position) {
    ASSERT(position);
    if (!*position) {
        auto first = std::lower_bound(s_index.rows.begin(), s_index.rows.end(), profession,
                                      [](const ConstAttribRow* r, uint32_t p) { return r->profession < p; });
        *position = uint32_t(first - s_index.rows.begin());
    }
    if (*position >= CHAR_ATTRIBS || s_index.rows[*position]->profession != profession)
        return CHAR_ATTRIBS;
    return s_index.rows[(*position)++]->attribute;
}
