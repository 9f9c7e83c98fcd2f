// The portal's replies come from outside: every reader of them stays inside
// the bytes it is given, and whatever it returns lies within them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Net/Cli/GcPortalWeb.h"
#include "Client/Net/Cli/GcPortalXml.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckInside(const char* p, uint32_t chars, const char* begin, const char* end) {
    Check(p >= begin && p <= end && chars <= uint32_t(end - p));
}

// Every element and child as the game-account reply reads them.
void Walk(const char* cursor, const char* begin, const char* end, int depth) {
    GcXmlElement e;
    while (GcPortalXmlNextElement(&cursor, end, &e)) {
        CheckInside(e.name, e.nameChars, begin, end);
        CheckInside(e.attrs, e.attrChars, begin, end);
        CheckInside(e.content, e.contentChars, begin, end);
        Check(cursor > e.name && cursor <= end);
        const char* value;
        uint32_t    chars;
        if (GcPortalXmlGetAttribute(e, "code", &value, &chars))
            CheckInside(value, chars, e.attrs, e.attrs + e.attrChars);
        if (depth < 2)
            Walk(e.content, begin, e.content + e.contentChars, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: nothing after the last byte may be read.
    std::vector<char> text(data, data + size);
    const char*       begin = text.data();
    const char*       end   = begin + size;
    Walk(begin, begin, end, 0);

    GcPortalXmlParam params[] = {{"Session", nullptr, 0}, {"UserId", nullptr, 0},
                                 {"AuthType", nullptr, 0}, {"Token", nullptr, 0}};
    if (GcPortalXmlGetParams(begin, uint32_t(size), 4, params)) {
        for (const GcPortalXmlParam& p : params) {
            if (p.value)
                CheckInside(p.value, p.chars, begin, end);
        }
    }
    GcPortalError error;
    Check(!GcPortalCheckResponse(0, 403, begin, uint32_t(size), &error));
    Check(error.code != 0);
    return 0;
}
