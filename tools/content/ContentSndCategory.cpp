/*
 * Writes sound category files as UTF-16 text: a byte order mark, a comment line, then a bracketed
 * section with key=value lines for each category. One entry point fills the six categories with
 * random values, the other builds a small file with one chosen fault. Both collect categories as
 * plain strings and pass them to the same serializer, which checks nothing, so faulty values reach
 * the file as given.
 */
#include "content/ContentSndCategory.h"

#include <cstdio>

namespace {

// The longest 64-bit value takes 20 characters with its sign, so 24 hold it and the terminator.
std::string Number(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%lld", (long long)value);
    return text;
}

}  // namespace

// Sections and keys keep the order of the vectors, and repeated names or keys are written as often
// as they occur.
void ContentSndCategoryFile(const std::vector<ContentSndCategory>& categories, ContentBytes* out) {
    ContentPut16(out, 0xFEFF);
    ContentPutUtf16Line(out, "; Sound categories");
    for (const ContentSndCategory& c : categories) {
        ContentPutUtf16Line(out, "[" + c.name + "]");
        for (const auto& key : c.keys)
            ContentPutUtf16Line(out, key.first + "=" + key.second);
    }
}

void ContentWriteSndCategories(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    struct Row {
        const char* name;
        int32_t soundType;
        int32_t mode3d;
    };
    const Row rows[] = {
        {"default", 0, 0}, {"music", 3, 0}, {"ui", 2, 0}, {"ambient", 1, 2}, {"voice", 1, 1}, {"effect", 1, 1},
    };
    std::vector<ContentSndCategory> categories;
    for (const Row& row : rows) {
        ContentSndCategory c;
        c.name = row.name;
        // The maximum is drawn as an addition to the minimum, so it cannot fall below it.
        // Reordering these draws changes the values a given seed produces.
        int32_t minSounds = 1 + int32_t(rng.Below(4));
        int32_t maxSounds = minSounds + int32_t(rng.Below(12));
        // The cast comes before the minus sign, so the negation is done on a signed value.
        c.keys.push_back({"Volume", Number(-int32_t(rng.Below(600)))});
        c.keys.push_back({"Effects", Number(-int32_t(rng.Below(10001)))});
        c.keys.push_back({"MinSounds", Number(minSounds)});
        c.keys.push_back({"MaxSounds", Number(maxSounds)});
        // A type or 3D mode of 0 writes no key: "default" gets neither, "music" only SoundType=3.
        if (row.soundType)
            c.keys.push_back({"SoundType", Number(row.soundType)});
        if (row.mode3d)
            c.keys.push_back({"3DMode", Number(row.mode3d)});
        // The test takes no random draw, so for the same generator state arg 1 differs from other
        // args only by this line.
        if (arg == 1 && std::string(row.name) == "voice")
            c.keys.push_back({"Solo", "1"});
        categories.push_back(c);
    }
    ContentSndCategoryFile(categories, out);
}

void ContentWriteSndCategoryMalformed(ContentSndCategoryFault fault, ContentBytes* out) {
    // A valid first category that stays in front of every faulty one.
    std::vector<ContentSndCategory> c = {
        {"default", {{"MinSounds", "2"}, {"MaxSounds", "6"}}},
    };
    switch (fault) {
        case CONTENT_SND_CATEGORY_LONG_NAME:
            // Eight letters, one more than the longest names written above, "default" and
            // "ambient".
            c.push_back({"ambience", {{"MaxSounds", "3"}}});
            break;
        case CONTENT_SND_CATEGORY_BAD_NUMBERS:
            // Three ways to fail as a number: a word, a letter before the digit, and an empty
            // value.
            c.push_back({"ui", {{"Volume", "loud"}, {"MinSounds", "x7"}, {"MaxSounds", ""}}});
            break;
        case CONTENT_SND_CATEGORY_TYPE_RANGE:
            c.push_back({"ui", {{"SoundType", "80"}}});
            c.push_back({"voice", {{"SoundType", "-3"}}});
            break;
        case CONTENT_SND_CATEGORY_MODE_RANGE:
            c.push_back({"ambient", {{"3DMode", "7"}}});
            break;
        case CONTENT_SND_CATEGORY_HUGE_VALUES:
            // The two ends of the signed 32-bit range.
            c.push_back({"ui",
                         {{"Volume", "2147483647"},
                          {"Effects", "-2147483648"},
                          {"MinSounds", "-2147483648"},
                          {"MaxSounds", "2147483647"}}});
            break;
        case CONTENT_SND_CATEGORY_CUT:
        case CONTENT_SND_CATEGORY_FAULTS:
            c.push_back({"music", {{"MaxSounds", "1"}}});
            break;
    }
    ContentSndCategoryFile(c, out);
    // The cut counts back from the end of the finished file, two bytes a character: 6 for the rest
    // of the section line and 13 for the key line. Changing the "music" category above moves the
    // cut unless 19 changes with it.
    if (fault == CONTENT_SND_CATEGORY_CUT)
        out->resize(out->size() - 2 * 19);  // "sic]\r\nMaxSounds=1\r\n": the file ends in "[mu"
}
