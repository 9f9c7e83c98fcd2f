// A writer of coded height chunks from block coefficients, written from the
// stream layout, for the decoder's round trips and the fuzz seeds.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <utility>
#include <vector>

#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnCodec.h"

// Bits written most significant first into a growing byte list.
struct TrnTestBits {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;

    void Put(uint32_t n, uint64_t v) {
        for (uint32_t i = n; i-- > 0;) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    void Align() { bits = (bits + 7) / 8 * 8; }
};

// Canonical code lengths per symbol; symbols of one length in increasing order.
struct TrnTestCode {
    std::vector<std::pair<uint32_t, uint32_t>> lengths;  // {symbol, length}

    std::vector<std::pair<uint32_t, uint32_t>> Ordered() const {
        auto order = lengths;
        std::sort(order.begin(), order.end(),
                  [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        return order;
    }
    // {code, length} per symbol, 0 length when absent.
    std::vector<std::pair<uint32_t, uint32_t>> Codes(uint32_t symbolCount) const {
        std::vector<std::pair<uint32_t, uint32_t>> codes(symbolCount, {0, 0});
        uint32_t code = 0, len = 1;
        for (auto [s, l] : Ordered()) {
            for (; len < l; ++len)
                code <<= 1;
            codes[s] = {code++, l};
        }
        return codes;
    }
    void WriteTable(TrnTestBits* out, uint32_t symbolCount, uint32_t maxLength, uint32_t countBits) const {
        out->Put(8, countBits - 1);
        for (uint32_t len = 1; len <= maxLength; ++len)
            out->Put(countBits, uint32_t(std::count_if(lengths.begin(), lengths.end(),
                                                       [&](auto p) { return p.second == len; })));
        for (auto [s, l] : Ordered())
            out->Put(TrnHuffmanSymbolBits(symbolCount), s);
    }
};

struct TrnTestHeightChunk {
    int32_t  dcBase = 0;
    uint32_t dcBits = 16;
    int32_t  escapeBase = -32768;
    uint32_t escapeBits = 16;
    TrnTestCode code;               // over the 1024 height symbols
    int32_t  coeffs[64][16] = {};   // blocks in stream order

    // Every detail value of [-512, 510] gets a code; longer for larger values.
    void UseFullCode() {
        code.lengths.clear();
        for (uint32_t s = 0; s < TRN_HEIGHT_SYMBOLS; ++s) {
            int32_t v = std::abs(int32_t(s) - TRN_HEIGHT_BIAS);
            code.lengths.push_back({s, v == 0 ? 2u : v < 8 ? 6u : 11u});
        }
    }

    void Write(TrnTestBits* out) const {
        out->Put(16, uint16_t(dcBase));
        out->Put(4, dcBits - 1);
        out->Put(16, uint16_t(escapeBase));
        out->Put(4, escapeBits - 1);
        out->Align();
        code.WriteTable(out, TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_LENGTH, 11);
        auto codes = code.Codes(TRN_HEIGHT_SYMBOLS);
        for (auto& block : coeffs) {
            out->Put(dcBits, uint32_t(block[0] - dcBase));
            for (uint32_t k = 1; k < 16; ++k) {
                int32_t  v = block[k];
                uint32_t s = uint32_t(v + TRN_HEIGHT_BIAS);
                auto     c = v >= -TRN_HEIGHT_BIAS && v < TRN_HEIGHT_BIAS - 1 ? codes[s]
                                                                             : std::pair<uint32_t, uint32_t>{0, 0};
                if (c.second) {
                    out->Put(c.second, c.first);
                } else {
                    auto e = codes[TRN_HEIGHT_ESCAPE];
                    out->Put(e.second, e.first);
                    out->Put(escapeBits, uint32_t(v - escapeBase));
                }
            }
        }
        out->Align();
    }
};
