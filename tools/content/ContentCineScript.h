// Cinematic scripts as the game server sends them: an extension-flag byte,
// then statements to the end of the data. A statement is its code byte and,
// except for the position tokens 8 and 9, the extension byte (only when the
// flag is nonzero), its track byte and its time in ms (32-bit); then its own
// fields: bytes, 16- and 32-bit words (little-endian) and zero-ended UTF-16
// strings, as the statement's definition lists them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

// A field: a number of the width the definition gives, or a string.
struct ContentCineField {
    ContentCineField(uint32_t v) : value(v) {}
    ContentCineField(const char16_t* t) : text(t), isText(true) {}
    uint32_t       value = 0;
    std::u16string text;
    bool           isText = false;
};

struct ContentCineStatement {
    uint8_t                       id;
    uint8_t                       track;
    uint32_t                      timeMs;
    std::vector<ContentCineField> fields;
    uint8_t                       extra = 0;
};

// The widths of a statement's own fields: 1, 2 or 4 bytes, 0 for a string;
// false for a code without a definition.
bool ContentCineFieldWidths(uint32_t id, std::vector<uint32_t>* widths);
// Writes a statement by its definition; a code without one is written as
// its code byte alone (a script the reader must refuse from there on).
void ContentCineWriteStatement(const ContentCineStatement& statement, bool extension, ContentBytes* out);
ContentBytes ContentCineScript(uint8_t extensionFlag, const std::vector<ContentCineStatement>& statements);

// The sample scripts of the set: every defined statement with plausible
// values, tracks 0 to 3 and the camera moves of a short scene.
std::vector<ContentCineStatement> ContentCineSampleStatements(uint32_t sample);
constexpr uint32_t CONTENT_CINE_SAMPLES = 3;

// The chunks of message 260 (at most 1024 bytes each) that carry a script.
std::vector<ContentBytes> ContentCineChunks(const ContentBytes& script);
