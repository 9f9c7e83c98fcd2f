#include "content/ContentParty.h"

#include "content/ContentWire.h"

#include <initializer_list>
#include <string_view>

namespace {

using Field = ContentWireField;

Field S(std::u16string_view text) {
    return ContentWireText(text);
}

void Add(std::vector<uint8_t>* out, uint32_t id, std::initializer_list<Field> fields) {
    ContentWireAdd(out, id, fields);
}

constexpr uint32_t B = 1, W = 2, D = 4;

} // namespace

void ContentGameStateSeedParty(std::vector<uint8_t>* out) {
    Add(out, 466, {{W, 7}});
    for (uint32_t player : {100u, 101u, 102u})
        Add(out, 459, {{W, 7}, {W, player}, {B, 0}});
    Add(out, 450, {{W, 7}, {W, 100}, {W, 500}, {B, 3}, {B, 9}});
    Add(out, 450, {{W, 7}, {W, 999}, {W, 502}, {B, 5}, {B, 7}});
    Add(out, 447, {{W, 7}, {W, 600}, S(u"Ardo"), {B, 1}, {B, 2}});
    Add(out, 447, {{W, 7}, {W, 600}, S(u"Again"), {B, 1}, {B, 2}});
    Add(out, 467, {{W, 7}});
    Add(out, 434, {{W, 7}, {B, 1}});
    Add(out, 466, {{W, 8}});
    Add(out, 459, {{W, 8}, {W, 300}, {B, 0}});
    Add(out, 467, {{W, 8}});
    Add(out, 453, {{W, 8}});
    Add(out, 455, {{W, 8}});
    Add(out, 452, {{W, 8}});
    Add(out, 457, {{W, 8}});
    Add(out, 441, {});
    Add(out, 435, {{B, 1}, {B, 1}, S(u"Arena"), {D, 5}, {B, 0}, {D, 0}});
    Add(out, 437, {{B, 2}, {B, 6}, S(u"Tourney"), {D, 6}, {B, 1}, {D, 33}});
    Add(out, 438, {});
    Add(out, 483, {{B, 43}});
    Add(out, 484, {S(u"")});
    Add(out, 473, {{B, 2}, {B, 1}, S(u"Entering")});
    Add(out, 473, {{B, 2}, {B, 0}, S(u"")});
    Add(out, 473, {{B, 0}, {B, 0}, S(u"")});
    Add(out, 442, {});
    Add(out, 471, {{W, 2}, {W, 11}, {W, 12}, {W, 1}, {D, 1}, {D, 2}, {D, 3}});
    Add(out, 478, {{W, 4}, {W, 1}, {B, 2}, {B, 3}, {B, 4}, {B, 5}, {B, 6}, S(u"Farming"), S(u"Poster"), {B, 7},
                   {B, 8}, {B, 9}, {D, 10}});
    Add(out, 478, {{W, 6}, {W, 0}, {B, 0}, {B, 0}, {B, 0}, {B, 1}, {B, 1}, S(u"Other"), S(u"Else"), {B, 0},
                   {B, 0}, {B, 0}, {D, 0}});
    Add(out, 479, {{W, 4}});
    Add(out, 476, {{W, 4}, {W, 6}});
    Add(out, 477, {{W, 4}, {W, 6}});
    Add(out, 481, {{W, 6}, {B, 1}, {B, 2}});
    Add(out, 482, {{W, 6}, {B, 3}, {B, 1}});
    Add(out, 480, {{W, 6}});
    Add(out, 464, {{W, 7}, {W, 101}});
    Add(out, 434, {{W, 8}, {B, 0}});
}

void ContentGameStateSeedPartyMalformed(std::vector<uint8_t>* out) {
    Add(out, 434, {{W, 40}, {B, 1}});
    Add(out, 459, {{W, 40}, {W, 1}, {B, 0}});
    for (uint32_t id : {460u, 461u, 462u, 463u, 464u})
        Add(out, id, {{W, 40}, {W, 999}});
    Add(out, 439, {{B, 200}});
    Add(out, 454, {{W, 40}});
    Add(out, 467, {{W, 7}});
    Add(out, 466, {{W, 3}});
    Add(out, 466, {{W, 4}});
    Add(out, 442, {});
    Add(out, 480, {{W, 77}});
    Add(out, 481, {{W, 77}, {B, 1}, {B, 1}});
    Add(out, 482, {{W, 77}, {B, 1}, {B, 1}});
    Add(out, 485, {{B, 200}});
    Add(out, 486, {{B, 8}});
    Add(out, 483, {{B, 81}});
    Add(out, 470, {{B, 255}});
}
