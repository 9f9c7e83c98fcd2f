// Reading the portal's replies: small flat XML documents, read in place
// without a general parser. Every scan stays inside the text it is given, which
// need not be terminated.
#pragma once
#include <cstdint>

struct GcXmlElement {
    const char* name;
    uint32_t    nameChars;
    const char* attrs;  // what lies between the name and the end of the start tag
    uint32_t    attrChars;
    const char* content;  // empty for a start tag closed by a slash
    uint32_t    contentChars;
};

// The next element at or after *cursor, before end (declarations, comments and
// stray end tags are skipped); moves *cursor past it. False when no complete
// element is left.
bool GcPortalXmlNextElement(const char** cursor, const char* end, GcXmlElement* element);

// A name=value attribute of the element's start tag: the value in double
// quotes, or up to the next whitespace. False when absent.
bool GcPortalXmlGetAttribute(const GcXmlElement& element, const char name[], const char** value,
                             uint32_t* chars);

struct GcPortalXmlParam {
    const char* name;   // in
    const char* value;  // out: the element's content, null when absent
    uint32_t    chars;
};

// For a document whose first element is "Reply" (in any case), the content of
// its first child named exactly as each param; false for any other document.
bool GcPortalXmlGetParams(const char text[], uint32_t chars, uint32_t count, GcPortalXmlParam params[]);
