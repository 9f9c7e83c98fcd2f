/*
 * Makes a small set of map sound sources and writes it as a little-endian chunk. Sources refer to
 * names by index, and the chunk holds only those indices; the names themselves go out just in the
 * fuzz form, ahead of the chunk.
 */
#include "content/ContentMapSound.h"

namespace {

void Put16(ContentBytes* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void Put32(ContentBytes* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

void ContentMapSoundMake(float cx, float cy, const std::vector<std::u16string>& names, ContentMapSound* sound) {
    sound->names    = names;
    const uint16_t n = uint16_t(names.size());
    sound->default0 = n > 0 ? 0 : CONTENT_MAP_SOUND_NONE;
    sound->default1 = n > 1 ? 1 : CONTENT_MAP_SOUND_NONE;
    // Short name lists fall back to the defaults: three names give a = 2 and b = 1, a single name
    // a = 0 and b = CONTENT_MAP_SOUND_NONE.
    const uint16_t a = n > 2 ? 2 : sound->default0, b = n > 3 ? 3 : sound->default1;
    const int32_t  x = int32_t(cx), y = int32_t(cy);
    sound->sources = {
        {a, b, x, y, 300, 1200, 700},
        {a, CONTENT_MAP_SOUND_NONE, x + 900, y - 400, 200, 600, 400},
        {b, a, x - 800, y + 500, 250, 900, 500},
        {a, b, x, y + 1500, 400, 200, 300},  // radii out of order: skipped by readers
    };
}

void ContentMapSoundWrite(const ContentMapSound& sound, ContentBytes* out, const std::vector<uint8_t>& records) {
    for (char c : {'d', 'n', 's', 'm'})
        out->push_back(uint8_t(c));
    Put32(out, 2);
    // A tag other than 0 and 1, such as the end's 255, is written as its byte alone.
    for (uint8_t tag : records) {
        out->push_back(tag);
        if (tag == 0) {
            Put16(out, sound.default0);
            Put16(out, sound.default1);
        } else if (tag == 1) {
            Put16(out, uint32_t(sound.sources.size()));
            for (const ContentMapSoundSource& s : sound.sources) {
                Put16(out, s.name0);
                Put16(out, s.name1);
                Put32(out, uint32_t(s.x));
                Put32(out, uint32_t(s.y));
                Put32(out, s.inner);
                Put32(out, s.outer);
                Put32(out, s.middle);
            }
        }
    }
}

void ContentMapSoundWriteFuzz(const ContentMapSound& sound, ContentBytes* out) {
    // The count takes in the terminators: names "a" and "bc" make 6 units, a 0 b c 0 0.
    std::u16string list;
    for (const std::u16string& name : sound.names)
        list += name + u'\0';
    list += u'\0';
    Put16(out, uint32_t(list.size()));
    for (char16_t c : list)
        Put16(out, c);
    ContentMapSoundWrite(sound, out);
}
