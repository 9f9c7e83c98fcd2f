/*
 * Turns UTF-16 paths into their parts and back with plain scans of the text, without asking the
 * file system. Parts finds the boundaries once, and the functions that cut a path or swap its
 * extension use those offsets. Results are written through PathOut, which counts the room left and
 * converts separators. Where the destination may also be an input, the text is built in a Scratch
 * buffer and copied out by Deliver as the last step. PathNormalize and PathMakeRelative work
 * component by component instead, the first on its own output, the second on two lists of offsets.
 */
#include "Base/Rtl/Path.h"

#include <initializer_list>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Writes into a bounded destination; once anything does not fit, the whole
// result is refused.
class PathOut {
public:
    // Holds the destination without owning it. A capacity of 0 is allowed: Put then refuses each
    // character and Finish writes nothing.
    PathOut(char16_t dst[], unsigned chars) : m_dst(dst), m_chars(chars) {}
    void Put(char16_t c) {
        // One place stays reserved for the terminator, so a capacity of 4 takes three characters.
        // That is why Finish can write the 0 at m_len without another check.
        if (m_len + 1 >= m_chars) {
            m_overflow = true;
            return;
        }
        m_dst[m_len++] = c;
    }
    // Copies n characters (all when n is STR_NO_LIMIT), "\" written as "/".
    void Copy(const char16_t src[], unsigned n = STR_NO_LIMIT) {
        // Stops at the terminator even when n is larger, so n is an upper limit and not a promise
        // about the length of src.
        for (unsigned i = 0; i < n && src[i]; ++i)
            Put(src[i] == u'\\' ? u'/' : src[i]);
    }
    unsigned Length() const { return m_len; }
    // Gives 0 for an empty result, which PathIsSlash does not take for a separator.
    char16_t Last() const { return m_len ? m_dst[m_len - 1] : 0; }
    // Only shortens the text; an overflow already noted stays noted, so Finish still refuses the
    // result.
    void     Truncate(unsigned len) { m_len = len; }
    bool Finish() {
        if (!m_chars)
            return false;
        // An overflow empties the text, so a caller that ignores the return value finds an empty
        // string and not a shortened path.
        if (m_overflow)
            m_len = 0;
        m_dst[m_len] = 0;
        return !m_overflow;
    }

private:
    char16_t* m_dst;
    unsigned  m_chars;
    unsigned  m_len = 0;
    bool      m_overflow = false;
};

bool IsDriveLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Length of the drive: "X:", or the prefix "//server/share" of a path that
// begins with two slashes.
unsigned DriveLength(const char16_t path[]) {
    // The terminator checks run left to right, so path[1] is read only when path[0] exists.
    if (path[0] && path[1] == u':' && IsDriveLetter(path[0]))
        return 2;
    if (!PathIsSlash(path[0]) || !PathIsSlash(path[1]))
        return 0;
    // For "//server/share/dir" the server ends at 8, the slash moves i to 9 and the share ends at
    // 14. The slash after the share is left to the folder part. "//server" alone gives 8.
    unsigned i = 2;
    while (path[i] && !PathIsSlash(path[i]))
        ++i;  // server
    if (path[i])
        ++i;
    while (path[i] && !PathIsSlash(path[i]))
        ++i;  // share
    return i;
}

// Offsets into one path with driveEnd <= dirEnd <= nameEnd <= end. Each part runs from the
// previous offset to its own, so an empty part has two equal offsets.
struct PathParts {
    unsigned driveEnd, dirEnd, nameEnd, end;
};

// For "C:/a/b.txt" the result is driveEnd 2, dirEnd 5, nameEnd 6 and end 10: the folder keeps its
// last slash and the extension keeps its dot.
PathParts Parts(const char16_t path[]) {
    PathParts p;
    p.driveEnd = DriveLength(path);
    p.dirEnd = p.driveEnd;
    unsigned i = p.driveEnd;
    for (; path[i]; ++i)
        if (PathIsSlash(path[i]))
            p.dirEnd = i + 1;
    p.end = i;
    p.nameEnd = p.end;
    // Searches backwards and stops at dirEnd, so a dot in a folder name is not taken for an
    // extension. The last dot wins: "a.b.c" has the extension ".c", and ".abc" is all extension
    // with an empty name.
    for (unsigned j = p.end; j > p.dirEnd; --j) {
        if (path[j - 1] == u'.') {
            p.nameEnd = j - 1;
            break;
        }
    }
    return p;
}

// Copies the characters as they are, so unlike PathOut it keeps "\" as written. An output the
// caller left out counts as success whatever the length of its part.
bool CopyPart(char16_t dst[], const char16_t src[], unsigned n) {
    if (!dst)
        return true;
    // With 256 places the longest part is 255 characters, since the terminator needs the last one.
    if (n >= PATH_PART_CHARS)
        return false;
    MemCopy(dst, src, n * sizeof(char16_t));
    dst[n] = 0;
    return true;
}

// Folds ASCII letters only; other characters must match exactly in SameComponent.
char16_t FoldA(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Builds into a scratch copy so the destination may be an input.
struct Scratch {
    // Allocates at least one character, so a capacity of 0 still gives a valid buffer to hand to
    // PathOut.
    explicit Scratch(unsigned chars)
        : buf(static_cast<char16_t*>(MEMALLOC((chars ? chars : 1) * sizeof(char16_t), 0))) {}
    ~Scratch() { MemFree(buf); }
    // The destination is first touched here, when the inputs have been read to the end. The copy
    // fits because PathOut was given the same capacity.
    bool Deliver(bool ok, char16_t dst[], unsigned chars) {
        if (ok)
            MemCopy(dst, buf, (StrLen(buf) + 1) * sizeof(char16_t));
        else if (chars)
            dst[0] = 0;
        return ok;
    }
    char16_t* buf;
};

}  // namespace

bool PathSplit(const char16_t path[], char16_t drive[], char16_t dir[], char16_t fname[],
               char16_t ext[]) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    PathParts p = Parts(path);
    bool ok = CopyPart(drive, path, p.driveEnd) &&
              CopyPart(dir, path + p.driveEnd, p.dirEnd - p.driveEnd) &&
              CopyPart(fname, path + p.dirEnd, p.nameEnd - p.dirEnd) &&
              CopyPart(ext, path + p.nameEnd, p.end - p.nameEnd);
    // A late failure also clears the parts copied before it, so the caller never sees half of a
    // split path.
    if (!ok) {
        for (char16_t* out : {drive, dir, fname, ext})
            if (out)
                out[0] = 0;
    }
    return ok;
}

// Drive "C:", folder "\a", name "\b" and extension "txt" give "C:/a/b.txt". This writes straight
// into dst with no scratch copy, so dir, fname and ext must not lie inside dst.
bool PathMake(char16_t dst[], unsigned dstChars, const char16_t drive[], const char16_t dir[],
              const char16_t fname[], const char16_t ext[]) {
    ASSERT(dst);
    PathOut out(dst, dstChars);
    if (drive && drive[0]) {
        unsigned n = StrLen(drive);
        ASSERTMSG(!PathIsSlash(drive[n - 1]), "!IsSlash(path[-1])");
        out.Copy(drive);
    }
    if (dir && dir[0]) {
        out.Copy(dir);
        if (!PathIsSlash(dir[StrLen(dir) - 1]))
            out.Put(u'/');
    }
    if (fname && fname[0]) {
        // One leading slash of the name is dropped, because the folder already ends in one. A name
        // that is only a slash is kept.
        out.Copy(PathIsSlash(fname[0]) && fname[1] ? fname + 1 : fname);
    }
    if (ext && ext[0]) {
        if (ext[0] != u'.')
            out.Put(u'.');
        out.Copy(ext);
    }
    return out.Finish();
}

bool PathCombine(char16_t dst[], const char16_t dir[], const char16_t fname[], unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dir);
    ASSERT(fname);
    ASSERTMSG(dstChars, "dstChars");
    Scratch s(dstChars);
    PathOut out(s.buf, dstChars);
    // An empty folder adds nothing, not even a slash, so the name does not turn into a path from
    // the root.
    if (PathIsRelative(fname) && dir[0]) {
        out.Copy(dir);
        // Looks at the last character written, which is already converted. With an empty name no
        // slash is added, so "a" and "" give "a".
        if (!PathIsSlash(out.Last()) && fname[0])
            out.Put(u'/');
    }
    out.Copy(fname);
    return s.Deliver(out.Finish(), dst, dstChars);
}

bool PathGetDirectory(char16_t dst[], const char16_t path[], unsigned dstChars) {
    ASSERT(dst);
    ASSERT(path);
    PathParts p = Parts(path);
    Scratch s(dstChars);
    PathOut out(s.buf, dstChars);
    // Keeps the drive and the last slash: "C:/a/b.txt" gives "C:/a/", and a bare "b.txt" gives an
    // empty string that still counts as success.
    out.Copy(path, p.dirEnd);
    return s.Deliver(out.Finish(), dst, dstChars);
}

bool PathGetFileName(char16_t dst[], const char16_t path[], unsigned dstChars) {
    ASSERT(dst);
    ASSERT(path);
    PathParts p = Parts(path);
    Scratch s(dstChars);
    PathOut out(s.buf, dstChars);
    out.Copy(path + p.dirEnd);
    return s.Deliver(out.Finish(), dst, dstChars);
}

bool PathRemoveExtension(char16_t dst[], const char16_t path[], unsigned dstChars) {
    ASSERT(dst);
    ASSERT(path);
    PathParts p = Parts(path);
    Scratch s(dstChars);
    PathOut out(s.buf, dstChars);
    out.Copy(path, p.nameEnd);
    return s.Deliver(out.Finish(), dst, dstChars);
}

// Shared by the two extension setters. With "bak", "a.txt" becomes "a.bak" when replacing but
// stays "a.txt" when only a missing extension is filled in. An empty ext removes the old one when
// replacing.
static bool SetExtension(char16_t dst[], const char16_t path[], const char16_t ext[],
                         unsigned dstChars, bool onlyWhenMissing) {
    ASSERT(dst);
    ASSERT(path);
    ASSERT(ext);
    ASSERT(dst != ext);
    PathParts p = Parts(path);
    // A lone final dot counts as an extension, because nameEnd then lies one before end.
    bool keep = onlyWhenMissing && p.nameEnd != p.end;
    Scratch s(dstChars);
    PathOut out(s.buf, dstChars);
    out.Copy(path, keep ? p.end : p.nameEnd);
    if (!keep && ext[0]) {
        if (ext[0] != u'.')
            out.Put(u'.');
        out.Copy(ext);
    }
    return s.Deliver(out.Finish(), dst, dstChars);
}

bool PathSetExtension(char16_t dst[], const char16_t path[], const char16_t ext[], unsigned dstChars) {
    return SetExtension(dst, path, ext, dstChars, false);
}

bool PathSetDefaultExtension(char16_t dst[], const char16_t path[], const char16_t ext[],
                             unsigned dstChars) {
    return SetExtension(dst, path, ext, dstChars, true);
}

// Returns a pointer into path, at the terminator when there is no name. A colon anywhere ends the
// prefix here, so "ab:c" gives "c", whereas PathGetFileName keeps "ab:c".
const char16_t* PathFindFileName(const char16_t path[]) {
    ASSERT(path);
    const char16_t* name = path;
    // Starts after the share, so that "//server/share" has no file name instead of the name
    // "share".
    if (PathIsSlash(path[0]) && PathIsSlash(path[1]))
        name = path + DriveLength(path);
    for (const char16_t* p = name; *p; ++p)
        if (PathIsSlash(*p) || *p == u':')
            name = p + 1;
    return name;
}

const char16_t* PathFindExtension(const char16_t path[]) {
    const char16_t* name = PathFindFileName(path);
    const char16_t* dot = nullptr;
    const char16_t* p = name;
    for (; *p; ++p)
        if (*p == u'.')
            dot = p;
    // Without a dot the result points at the terminator, so callers get an empty string and never
    // null.
    return dot ? dot : p;
}

// An empty path is relative. A colon in second place makes a path not relative whatever stands
// before it, so "C:a" is not joined to a folder.
bool PathIsRelative(const char16_t path[]) {
    ASSERTMSG(path, "src");
    if (!path[0])
        return true;
    return !PathIsSlash(path[0]) && path[1] != u':';
}

// "C:/a/./b/../c" becomes "C:/a/c". Each component is written with a slash behind it, and ".."
// takes the last one off again.
bool PathNormalize(char16_t dst[], const char16_t path[], const char16_t baseDir[], unsigned dstChars) {
    ASSERT(dst);
    ASSERT(path);
    Scratch s(dstChars);
    PathOut out(s.buf, dstChars);
    const char16_t* parts[2] = {path, nullptr};
    if (PathIsRelative(path) && baseDir) {
        parts[0] = baseDir;
        parts[1] = path;
    }
    ASSERTMSG(!PathIsRelative(parts[0]), "baseDir");
    unsigned drive = DriveLength(parts[0]);
    out.Copy(parts[0], drive);
    out.Put(u'/');
    // Everything up to here is the drive and its slash, which neither ".." nor the final trim may
    // remove.
    const unsigned root = out.Length();
    bool endsWithSlash = false;
    for (const char16_t* part : parts) {
        if (!part)
            break;
        // Only the first part begins with the drive that was already copied.
        const char16_t* p = part == parts[0] ? part + drive : part;
        while (*p) {
            while (PathIsSlash(*p))
                ++p;
            if (!*p)
                break;
            const char16_t* start = p;
            while (*p && !PathIsSlash(*p))
                ++p;
            unsigned n = static_cast<unsigned>(p - start);
            // Noted before "." and ".." are handled, so the last component read decides, even when
            // it writes nothing itself.
            endsWithSlash = PathIsSlash(*p);
            if (n == 1 && start[0] == u'.')
                continue;
            if (n == 2 && start[0] == u'.' && start[1] == u'.') {
                // Up one folder, never above the root.
                unsigned len = out.Length();
                if (len > root) {
                    len -= 1;  // the slash after the last component
                    // With "C:/a/b/" len goes from 7 to 6, then to 5, where the slash after "a"
                    // stops it and leaves "C:/a/".
                    while (len > root && s.buf[len - 1] != u'/')
                        --len;
                    out.Truncate(len);
                }
                continue;
            }
            out.Copy(start, n);
            out.Put(u'/');
        }
    }
    // Keep a trailing slash only where the input had one.
    if (!endsWithSlash && out.Length() > root && out.Last() == u'/')
        out.Truncate(out.Length() - 1);
    return s.Deliver(out.Finish(), dst, dstChars);
}

namespace {

// A half-open range of characters in the path it was cut from, so it is only meaningful together
// with that path.
struct Component {
    unsigned start, end;
};

// Components of a folder: the root of an absolute path counts as one (empty)
// component; empty ones elsewhere are skipped.
unsigned SplitComponents(const char16_t path[], unsigned len, Component out[], unsigned max) {
    unsigned count = 0;
    unsigned i = 0;
    // The root entry lets two absolute paths share at least one component. "/a/b/" gives {0,0},
    // {1,2} and {3,4}.
    if (len && PathIsSlash(path[0])) {
        out[count++] = {0, 0};
        i = 1;
    }
    while (i < len && count < max) {
        while (i < len && PathIsSlash(path[i]))
            ++i;
        if (i >= len)
            break;
        unsigned start = i;
        while (i < len && !PathIsSlash(path[i]))
            ++i;
        out[count++] = {start, i};
    }
    return count;
}

bool SameComponent(const char16_t a[], Component ca, const char16_t b[], Component cb) {
    if (ca.end - ca.start != cb.end - cb.start)
        return false;
    for (unsigned i = 0; i < ca.end - ca.start; ++i)
        if (FoldA(a[ca.start + i]) != FoldA(b[cb.start + i]))
            return false;
    return true;
}

// Without the flag the last name is taken for a file and left out of the comparison.
unsigned FolderLength(const char16_t path[], uint32_t flags) {
    return (flags & PATH_FLAG_IS_DIR) ? StrLen(path) : Parts(path).dirEnd;
}

}  // namespace

// From "C:/a/b/x.txt" to "C:/a/c/y.txt", both without the folder flag, two components are common.
// One is left in from, giving "..", and the rest of to is appended: "../c/y.txt". The output goes
// straight into dst, so dst must not be one of the inputs.
bool PathMakeRelative(char16_t dst[], unsigned dstChars, const char16_t from[], uint32_t fromFlags,
                      const char16_t to[], uint32_t toFlags) {
    ASSERT(dst);
    ASSERT(from);
    ASSERT(to);
    ASSERTMSG(dstChars, "dstChars");
    constexpr unsigned MAX_COMPONENTS = 512;
    Component* fc = static_cast<Component*>(MEMALLOC(2 * MAX_COMPONENTS * sizeof(Component), 0));
    // Both lists share one allocation, so freeing fc frees tc too.
    Component* tc = fc + MAX_COMPONENTS;
    unsigned nf = SplitComponents(from, FolderLength(from, fromFlags), fc, MAX_COMPONENTS);
    unsigned nt = SplitComponents(to, FolderLength(to, toFlags), tc, MAX_COMPONENTS);
    unsigned common = 0;
    while (common < nf && common < nt && SameComponent(from, fc[common], to, tc[common]))
        ++common;
    bool ok = false;
    PathOut out(dst, dstChars);
    if (common) {
        // The target lies in or below the start folder, so the result begins with "." as in
        // "./y.txt".
        if (common == nf) {
            out.Put(u'.');
        } else {
            for (unsigned i = common; i < nf; ++i) {
                out.Copy(u"..");
                if (i + 1 < nf)
                    out.Put(u'/');
            }
        }
        // The rest of the to-path from the slash that ends the common prefix.
        unsigned prefixEnd = tc[common - 1].end;
        while (to[prefixEnd] && !PathIsSlash(to[prefixEnd]))
            ++prefixEnd;
        // A slash with nothing behind it is not copied, so two equal folders give "." and not
        // "./".
        if (to[prefixEnd] && to[prefixEnd + 1])
            out.Copy(to + prefixEnd);
        ok = out.Finish();
    } else {
        out.Finish();
        dst[0] = 0;
    }
    MemFree(fc);
    return ok;
}
