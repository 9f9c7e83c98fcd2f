#include "content/ContentTrade.h"

#include "content/ContentWire.h"

namespace {

using Field = ContentWireField;
constexpr uint32_t B = 1, W = 2, D = 4;

void Add(std::vector<uint8_t>* out, uint32_t id, std::initializer_list<Field> fields) {
    ContentWireAdd(out, id, fields);
}

// 353: described with its detail (name: string 5) and no modifiers.
void TradeItem(std::vector<uint8_t>* out, uint32_t id, uint32_t quantity) {
    Add(out, 353, {{D, id}, {D, 0x1000}, {B, 0}, {B, 0}, {W, 0}, {W, 0}, {B, 0}, {D, 0}, {D, 0}, {D, id},
                   {D, quantity}, ContentWireText(u"\u0105"), {B, 0}});
}

void TradeOfferPQ(std::vector<uint8_t>* out) {
    Add(out, 4, {{D, 300}, {B, 1}});
    Add(out, 4, {{D, 301}, {B, 2}});
}

} // namespace

void ContentGameStateSeedTrade(std::vector<uint8_t>* out) {
    Add(out, 324, {{W, 1}, {B, 0}});
    TradeItem(out, 200, 1);
    TradeItem(out, 201, 5);
    TradeItem(out, 202, 1);
    TradeItem(out, 300, 1);
    TradeItem(out, 301, 2);
    Add(out, 319, {{W, 1}, {B, 1}, {B, 0}, {W, 10}, {B, 6}, {D, 0}});
    for (uint32_t slot = 0; slot < 3; ++slot)
        Add(out, 318, {{W, 1}, {D, 200 + slot}, {W, 10}, {B, slot}});
    Add(out, 320, {{W, 1}, {D, 1000}});
    // Closed mid-way: the add of 200 done, the next refused, the submit closes it.
    Add(out, 0, {{D, 0x6B01}});
    Add(out, 4, {{D, 300}, {B, 1}});
    Add(out, 2, {{B, 0}, {D, 1}});
    for (uint32_t result : {0u, 1u, 2u})
        Add(out, 1, {{B, result}});
    // Completed.
    Add(out, 0, {{D, 0x6B02}});
    TradeOfferPQ(out);
    Add(out, 2, {{B, 0}, {D, 2}});
    Add(out, 6, {});
    for (uint32_t i = 0; i < 4; ++i)
        Add(out, 1, {{B, 0}});
    Add(out, 8, {});
    TradeOfferPQ(out);
    Add(out, 3, {{D, 3}});
    Add(out, 1, {{B, 3}});
    Add(out, 7, {});
    Add(out, 1, {{B, 1}});
    TradeOfferPQ(out);
    Add(out, 3, {{D, 3}});
    Add(out, 1, {{B, 0}});
    Add(out, 3, {{D, 7}});
    Add(out, 9, {});
    // What changed hands.
    Add(out, 349, {{D, 0}, {D, 200}});
    Add(out, 318, {{W, 1}, {D, 300}, {W, 10}, {B, 3}});
    Add(out, 318, {{W, 1}, {D, 301}, {W, 10}, {B, 4}});
    Add(out, 335, {{W, 1}, {D, 150}});
    Add(out, 310, {{D, 0x6B6B}});
}

void ContentGameStateSeedTradeMalformed(std::vector<uint8_t>* out) {
    Add(out, 9, {});                        // no trade is open
    Add(out, 1, {{B, 0}});                  // an answer without a trade
    Add(out, 4, {{D, 300}, {B, 1}});        // an offer without a trade
    Add(out, 5, {{D, 1}});
    Add(out, 2, {{B, 4}, {D, 9}});          // not the offer count
    Add(out, 4, {{D, 0xFFFFFF}, {B, 255}});  // no such item
    Add(out, 1, {{B, 0}});                  // nothing pending
    Add(out, 1, {{B, 200}});                // no such result
    Add(out, 3, {{D, 0xFFFFFFFF}});
    Add(out, 9, {});
    Add(out, 9, {});
}
