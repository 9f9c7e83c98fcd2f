// Game messages in the game-state fuzz target's input form: records of
// {16-bit id, 16-bit length, body}; a field is {width, value} with width 0
// for a string (16-bit length, then UTF-16 characters).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

struct ContentWireField {
    ContentWireField(uint32_t w, uint32_t v) : width(w), value(v) {}
    explicit ContentWireField(std::u16string_view t) : text(t) {}
    uint32_t            width = 0;
    uint32_t            value = 0;
    std::u16string_view text;
};

inline ContentWireField ContentWireText(std::u16string_view text) {
    return ContentWireField(text);
}

inline void ContentWirePut(std::vector<uint8_t>* out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

inline void ContentWireAdd(std::vector<uint8_t>* out, uint32_t id, std::initializer_list<ContentWireField> fields) {
    std::vector<uint8_t> body;
    for (const ContentWireField& f : fields) {
        if (f.width) {
            ContentWirePut(&body, f.value, f.width);
            continue;
        }
        ContentWirePut(&body, uint32_t(f.text.size()), 2);
        for (char16_t c : f.text)
            ContentWirePut(&body, c, 2);
    }
    ContentWirePut(out, id, 2);
    ContentWirePut(out, uint32_t(body.size()), 2);
    out->insert(out->end(), body.begin(), body.end());
}
