// The form file: a UTF-16 profile (little-endian, with its byte-order mark)
// of one section per form. "DefSize" is the design size w, h; "ScaleMode"
// "contain" scales the form to fit its parent; every other key is a control
// line: x, y, w, h, anchor letters (B L R T S H V), default w, default h.
//
// The file is written from a table of sections: the window groups add their
// forms as rows there.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentBytes.h"

struct ContentFormSection {
    std::string                                      name;
    std::vector<std::pair<std::string, std::string>> keys;  // in file order
};

// Every form of the interface and the test forms, in file order.
const std::vector<ContentFormSection>& ContentFormTable();
void ContentWriteFormSections(const std::vector<ContentFormSection>& sections, ContentBytes* out);
// The content set's form file (the table above).
void ContentWriteForms(class ContentRng& rng, uint32_t arg, ContentBytes* out);

// The input tuning profile: one root section of the gamepad cursor's,
// taps' and swipes' values, written in the form file's profile text.
void ContentWriteInputTuning(class ContentRng& rng, uint32_t arg, ContentBytes* out);

// Two names of equal case-folded hash, for the duplicate checks.
constexpr const char* CONTENT_FORM_HASH_TWIN[2] = {"FormAAGZ", "FormAAWJ"};
constexpr const char* CONTENT_FORM_KEY_TWIN[2]  = {"CtlAAJA", "CtlAAZQ"};

// Malformed form files: each loads with logged lines and no assertion.
enum ContentFormsFault : uint32_t {
    CONTENT_FORMS_CONTAIN_NO_DEFSIZE,  // a contain form without a design size
    CONTENT_FORMS_OUT_OF_RANGE,        // values beyond their 16-bit fields
    CONTENT_FORMS_TOO_MANY_LINES,      // more than 65,535 control lines in all
    CONTENT_FORMS_DUPLICATE_HASH,      // sections and keys of equal hash
    CONTENT_FORMS_TRUNCATED,           // cut inside a line, on an odd byte
    CONTENT_FORMS_FAULTS,
};
void ContentWriteFormsMalformed(ContentFormsFault fault, ContentBytes* out);
