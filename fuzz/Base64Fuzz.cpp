// Base64 text arrives from the portal: on any bytes the decoder must stay
// inside the source and the size it asks for, and what it decodes from the
// encoder's own output must be the bytes encoded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Base64.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t n = static_cast<uint32_t>(size);
    // Decoding outside text into exactly the size the decoder asks for, with canaries.
    std::vector<char> text(data, data + size);
    text.push_back(0);
    std::vector<uint8_t> out(Base64DecodeSize(n) + 8, 0xA5);
    uint32_t bytes = Base64Decode(n, text.data(), Base64DecodeSize(n), out.data());
    Check(bytes <= 3 * (n / 4));
    for (size_t i = Base64DecodeSize(n); i < out.size(); ++i)
        Check(out[i] == 0xA5);

    // Round trip of the input as bytes.
    std::vector<char> encoded(Base64EncodeSize(n) + 8, '#');
    uint32_t chars = Base64Encode(n, data ? data : reinterpret_cast<const uint8_t*>(""),
                                  Base64EncodeSize(n), encoded.data());
    Check(chars == 4 * ((n + 2) / 3) + 1 && encoded[chars - 1] == 0);
    std::vector<uint8_t> back(Base64DecodeSize(chars - 1));
    uint32_t m = Base64Decode(chars - 1, encoded.data(), uint32_t(back.size()), back.data());
    Check(m == n && (n == 0 || std::memcmp(back.data(), data, n) == 0));
    return 0;
}
