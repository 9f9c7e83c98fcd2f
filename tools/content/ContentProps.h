// The map's props element: magic 0x39583392 and a version byte (17 or 18),
// then tagged records. Stripped: the props (tag 0: u16 count, per prop a u16
// model name index, three f32 position, three angle codes, a scale code, the
// flags and an extra point count, then the extra points as i16 offsets), the
// ids (tag 4: u16 count of {u16 id, u16 prop index}), optionally the
// texture names (tag 6: a zero byte, u16 count of {u16 prop index, u16 name
// index}) and the end (tag 255). Bloated records carry a u32 payload size
// after the tag; props carry vectors, a scale and a radius, absolute extra
// points, and records 1 to 3 (outline vertices, polygon owners, portal
// points) stand between the props and the ids.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "content/ContentBytes.h"

struct ContentPropStripped {
    uint16_t                            name  = 0;
    std::array<float, 3>                position{};
    std::array<uint8_t, 3>              angles{};
    uint8_t                             scale = 127;  // about 1.0
    uint8_t                             flags = 0;
    std::vector<std::array<int16_t, 2>> extra;
};

struct ContentPropBloated {
    uint16_t                          name = 0;
    std::array<float, 3>              position{};
    std::array<float, 3>              up{0, 0, -1};
    std::array<float, 3>              forward{0, 1, 0};
    float                             scale  = 1;
    float                             radius = 0;
    uint8_t                           flags  = 0;
    std::vector<std::array<float, 2>> extra;
};

struct ContentPropOutlineVertex {
    float    x = 0, y = 0, z = 0;
    uint32_t polygon = 0, flags = 0;
    uint16_t linkId = 0, linkTarget = 0;
};

struct ContentPropsCommon {
    uint8_t                                 version = 17;
    std::vector<std::array<uint16_t, 2>>    ids;       // {id, prop index}
    bool                                    textures   = false;
    uint8_t                                 textureLead = 0;  // must be 0
    std::vector<std::array<uint16_t, 2>>    textureNames;  // {prop index, name index}
};

struct ContentPropsStripped : ContentPropsCommon {
    std::vector<ContentPropStripped> props;
};

struct ContentPropsBloated : ContentPropsCommon {
    std::vector<ContentPropBloated>       props;
    std::vector<ContentPropOutlineVertex> outline;
    std::vector<uint16_t>                 owners;
    std::vector<std::array<float, 2>>     portals;
};

void ContentPropsWriteStripped(const ContentPropsStripped& chunk, ContentBytes* out);
void ContentPropsWriteBloated(const ContentPropsBloated& chunk, ContentBytes* out);
