/*
 * Scans XML text in place and hands back pointer-and-length pairs into the caller's buffer, so
 * results last no longer than that buffer and nothing is copied or decoded. GcPortalXmlNextElement
 * finds a start tag, measures it with TagEnd and pairs it with its end tag through FindEndTag.
 * GcPortalXmlGetParams uses that walk first for the root and then over the root's content for its
 * children. Attributes are parsed only on request, from the span the walk recorded.
 */
#include "Client/Net/Cli/GcPortalXml.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A slash ends a name so that <b/> yields the name b. The character is read by the caller, who
// must have checked the bound first.
bool EndsName(char c) {
    return IsSpace(c) || c == '/' || c == '>';
}

// A missing character gives end rather than null, so callers compare the result with end.
const char* Find(const char* p, const char* end, char c) {
    while (p < end && *p != c)
        ++p;
    return p;
}

// The '>' that closes the tag whose name ends at p, skipping quoted values;
// end when the tag is not closed.
const char* TagEnd(const char* p, const char* end) {
    while (p < end && *p != '>') {
        // A > between double quotes does not close the tag: in <a t="x>y"> the scan stops at the
        // last >.
        if (*p == '"') {
            p = Find(p + 1, end, '"');
            if (p == end)
                return end;
        }
        ++p;
    }
    return p;
}

// Whether the text at p (before end) is the name followed by a name's end.
bool NameAt(const char* p, const char* end, const char* name, uint32_t chars) {
    // Demands at least one byte beyond the name, which makes p[chars] readable. Testing that byte
    // keeps <ab> from matching the name a.
    if (uint32_t(end - p) <= chars || StrCmpA(p, name, chars))
        return false;
    return EndsName(p[chars]);
}

// The end tag of an element whose content starts at p, counting nested
// elements of the same name: the '<' of the end tag and the byte after its '>'.
bool FindEndTag(const char* p, const char* end, const char* name, uint32_t chars, const char** endTag,
                const char** after) {
    // Starts at 1 for the element already open. For the content and end tag <a/><a></a></a> the
    // depth goes 1, 2, 1, 0, since a self-closing tag adds nothing.
    uint32_t depth = 1;
    for (;;) {
        const char* lt = Find(p, end, '<');
        if (lt == end)
            return false;
        if (lt + 1 < end && lt[1] == '/' && NameAt(lt + 2, end, name, chars)) {
            const char* gt = TagEnd(lt + 2 + chars, end);
            if (gt == end)
                return false;
            if (--depth == 0) {
                *endTag = lt;
                *after  = gt + 1;
                return true;
            }
            p = gt + 1;
            continue;
        }
        if (NameAt(lt + 1, end, name, chars)) {
            const char* gt = TagEnd(lt + 1 + chars, end);
            if (gt == end)
                return false;
            if (gt[-1] != '/')
                ++depth;
            p = gt + 1;
            continue;
        }
        p = lt + 1;
    }
}

}  // namespace

// A failed call leaves *cursor where it was, but *element may already be partly filled when only
// the end tag is missing.
bool GcPortalXmlNextElement(const char** cursor, const char* end, GcXmlElement* element) {
    ASSERT(cursor && element);
    const char* p = *cursor;
    for (;;) {
        const char* lt = Find(p, end, '<');
        // Covers both no < at all (distance 0) and a < as the last byte (distance 1), so *name can
        // be read below.
        if (end - lt < 2)
            return false;
        const char* name = lt + 1;
        if (*name == '?' || *name == '!' || *name == '/' || EndsName(*name)) {
            const char* gt = TagEnd(name, end);
            if (gt == end)
                return false;
            p = gt + 1;
            continue;
        }
        const char* nameEnd = name;
        while (nameEnd < end && !EndsName(*nameEnd))
            ++nameEnd;
        const char* gt = TagEnd(nameEnd, end);
        if (gt == end)
            return false;
        bool selfClosing = gt[-1] == '/' && gt - 1 >= nameEnd;
        element->name      = name;
        element->nameChars = uint32_t(nameEnd - name);
        element->attrs     = nameEnd;
        // The closing slash is not part of the attributes: <b x=1/> leaves the 4 bytes from the
        // space to the 1.
        element->attrChars = uint32_t((selfClosing ? gt - 1 : gt) - nameEnd);
        element->content   = gt + 1;
        element->contentChars = 0;
        if (selfClosing) {
            *cursor = gt + 1;
            return true;
        }
        const char* endTag;
        const char* after;
        // Passing the whole content here is what makes the next call return a sibling and not a
        // nested element.
        if (!FindEndTag(gt + 1, end, name, element->nameChars, &endTag, &after))
            return false;
        element->contentChars = uint32_t(endTag - (gt + 1));
        *cursor = after;
        return true;
    }
}

bool GcPortalXmlGetAttribute(const GcXmlElement& element, const char name[], const char** value,
                             uint32_t* chars) {
    ASSERT(name && value && chars);
    uint32_t    nameChars = StrLenA(name);
    const char* p   = element.attrs;
    const char* end = element.attrs + element.attrChars;
    while (p < end) {
        while (p < end && IsSpace(*p))
            ++p;
        const char* attr = p;
        while (p < end && *p != '=' && !IsSpace(*p))
            ++p;
        uint32_t attrChars = uint32_t(p - attr);
        // A word without = is no attribute; the loop goes on behind it.
        if (p == end || *p != '=')
            continue;
        const char* v = ++p;
        const char* vEnd;
        if (p < end && *p == '"') {
            v    = p + 1;
            vEnd = Find(v, end, '"');
            p    = vEnd < end ? vEnd + 1 : end;
        } else {
            while (p < end && !IsSpace(*p))
                ++p;
            vEnd = p;
        }
        if (attrChars == nameChars && !StrCmpA(attr, name, nameChars)) {
            *value = v;
            *chars = uint32_t(vEnd - v);
            return true;
        }
    }
    return false;
}

bool GcPortalXmlGetParams(const char text[], uint32_t chars, uint32_t count, GcPortalXmlParam params[]) {
    ASSERT(text || !chars);
    // Cleared before the document is judged, so a false return leaves every value null.
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(params[i].name, "params[i].name");
        params[i].value = nullptr;
        params[i].chars = 0;
    }
    const char*  cursor = text;
    GcXmlElement root;
    if (!GcPortalXmlNextElement(&cursor, text + chars, &root) || root.nameChars != 5 ||
        StrCmpIA(root.name, "Reply", 5))
        return false;
    const char*  inner = root.content;
    const char*  end   = root.content + root.contentChars;
    GcXmlElement child;
    // A child without its end tag stops the walk; the values found before it are kept and the
    // result is still true.
    while (GcPortalXmlNextElement(&inner, end, &child)) {
        for (uint32_t i = 0; i < count; ++i) {
            // The first child of a name wins: <A>1</A><A>2</A> gives 1. An empty element sets a
            // non-null value with 0 chars, which tells it from an absent one.
            if (!params[i].value && child.nameChars == StrLenA(params[i].name) &&
                !StrCmpA(child.name, params[i].name, child.nameChars)) {
                params[i].value = child.content;
                params[i].chars = child.contentChars;
            }
        }
    }
    return true;
}
