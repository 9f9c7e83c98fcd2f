/*
 * Hands a fixed sequence of messages, each an id with a short field list, to ContentWireAdd for
 * one output buffer. Nothing is random, so each call issues the same sequence. Ids 460 to 464
 * share one field list, and 466 is issued twice with different values.
 */
#include "content/ContentParty.h"

#include "content/ContentWire.h"

#include <initializer_list>

namespace {

using Field = ContentWireField;

void Add(std::vector<uint8_t>* out, uint32_t id, std::initializer_list<Field> fields) {
    ContentWireAdd(out, id, fields);
}

constexpr uint32_t B = 1, W = 2, D = 4;

} // namespace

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
    // The one message here with an empty field list.
    Add(out, 442, {});
    Add(out, 480, {{W, 77}});
    Add(out, 481, {{W, 77}, {B, 1}, {B, 1}});
    Add(out, 482, {{W, 77}, {B, 1}, {B, 1}});
    Add(out, 485, {{B, 200}});
    Add(out, 486, {{B, 8}});
    Add(out, 483, {{B, 81}});
    Add(out, 470, {{B, 255}});
}
