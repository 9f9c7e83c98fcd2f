#include "content/ContentAccount.h"

#include "content/ContentWire.h"

namespace {

constexpr uint32_t B = 1, W = 2, D = 4;

// 25 (with its silent flag) or 26: the unlock and its repeat group of values
// (a one-byte count, then a word each).
void AccountUnlock(std::vector<uint8_t>* out, uint32_t msgId, uint32_t unlock, std::vector<uint32_t> values,
                   uint32_t silent = 0) {
    std::vector<uint8_t> body;
    ContentWirePut(&body, unlock, W);
    if (msgId == 25)
        ContentWirePut(&body, silent, B);
    ContentWirePut(&body, uint32_t(values.size()), B);
    for (uint32_t v : values)
        ContentWirePut(&body, v, D);
    ContentWirePut(out, msgId, W);
    ContentWirePut(out, uint32_t(body.size()), W);
    out->insert(out->end(), body.begin(), body.end());
}

// 24 or 29: a bit array as a 16-bit count of words and the words.
void AccountBits(std::vector<uint8_t>* out, uint32_t msgId, std::vector<uint32_t> words) {
    std::vector<uint8_t> body;
    ContentWirePut(&body, uint32_t(words.size()), W);
    for (uint32_t w : words)
        ContentWirePut(&body, w, D);
    ContentWirePut(out, msgId, W);
    ContentWirePut(out, uint32_t(body.size()), W);
    out->insert(out->end(), body.begin(), body.end());
}

} // namespace

void ContentGameStateSeedAccount(std::vector<uint8_t>* out) {
    ContentWireAdd(out, 15, {{W, 40}, {W, 5}, {W, 2}});
    ContentWireAdd(out, 15, {{W, 7}, {W, 3}, {W, 9}});
    ContentWireAdd(out, 20, {{B, 1}, {D, 2000}, {D, 5000}});
    ContentWireAdd(out, 21, {{B, 1}, {D, 1700}});
    ContentWireAdd(out, 20, {{B, 2}, {D, 2000}, {D, 90000}});
    ContentWireAdd(out, 21, {{B, 2}, {D, 20}});
    ContentWireAdd(out, 23, {{B, 5}, {B, 9}, {D, 0x11}, {D, 0x22}, {B, 0}});
    ContentWireAdd(out, 28, {{W, 3000}, {B, 0}});
    ContentWireAdd(out, 16, {{B, 5}});
    ContentWireAdd(out, 18, {{W, 3000}});
    AccountBits(out, 24, {0x3, 0x80000000u});
    AccountBits(out, 29, {0x10});
    ContentWireAdd(out, 22, {ContentWireText(u"Welcome back")});
    AccountUnlock(out, 25, 30, {1, 2});
    AccountUnlock(out, 25, 10, {7}, 1);
    AccountUnlock(out, 26, 200, {1});
    AccountUnlock(out, 26, 50, {2});
    AccountUnlock(out, 26, 120, {3});
    ContentWireAdd(out, 27, {});
    ContentWireAdd(out, 17, {{W, 50}});
    ContentWireAdd(out, 19, {{B, 1}});
}

void ContentGameStateSeedAccountMalformed(std::vector<uint8_t>* out) {
    AccountUnlock(out, 25, 390, {1});  // past the unlock table
    AccountUnlock(out, 26, 400, {1});
    // A batch out of order with a repeat, committed.
    AccountUnlock(out, 26, 200, {1});
    AccountUnlock(out, 26, 50, {2});
    AccountUnlock(out, 26, 50, {4, 4});
    ContentWireAdd(out, 27, {});
    ContentWireAdd(out, 20, {{B, 3}, {D, 0xFFFFFFF0u}, {D, 0xFFFFFFF0u}});  // a countdown that would wrap
    ContentWireAdd(out, 21, {{B, 3}, {D, 40}});
    ContentWireAdd(out, 21, {{B, 9}, {D, 40}});  // no such promotion
    ContentWireAdd(out, 19, {{B, 9}});
    ContentWireAdd(out, 16, {{B, 255}});  // past the hero bits
    AccountBits(out, 24, std::vector<uint32_t>(9, 1));  // more words than the array holds
}
