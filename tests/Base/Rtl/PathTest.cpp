/*
 * Checks the UTF-16 path helpers with tables of inputs and expected strings: splitting and
 * joining, extensions, combining, normalizing and relative paths. Both slash kinds are accepted as
 * input, and the rows show where they are kept and where they become forward slashes. The tests
 * for output size share one rule: a result that does not fit makes the call return false and
 * leaves the output empty, never cut short. Which arguments may share a buffer differs by
 * function, and both the allowed and the forbidden cases are covered.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Path.h"

using std::u16string;

TEST(Path, Split) {
    struct Row {
        const char16_t *path, *drive, *dir, *name, *ext;
    };
    // In each row the four parts joined together give back the input, separators unchanged. A
    // network share counts as the drive, only the last dot starts the extension, and a dot inside
    // a folder name does not count. A name that begins with its only dot is all extension.
    const Row rows[] = {
        {u"//srv/share/a/b.txt", u"//srv/share", u"/a/", u"b", u".txt"},
        {u"\\\\srv\\share\\a\\b.txt", u"\\\\srv\\share", u"\\a\\", u"b", u".txt"},
        {u"c:/x/y.tar.gz", u"c:", u"/x/", u"y.tar", u".gz"},
        {u"/usr/lib/", u"", u"/usr/lib/", u"", u""},
        {u"file", u"", u"", u"file", u""},
        {u"/a.b/c", u"", u"/a.b/", u"c", u""},
        {u".profile", u"", u"", u"", u".profile"},
        {u"", u"", u"", u"", u""},
    };
    for (const Row& r : rows) {
        char16_t drive[PATH_PART_CHARS], dir[PATH_PART_CHARS], name[PATH_PART_CHARS], ext[PATH_PART_CHARS];
        ASSERT_TRUE(PathSplit(r.path, drive, dir, name, ext));
        EXPECT_EQ(u16string(drive), r.drive);
        EXPECT_EQ(u16string(dir), r.dir);
        EXPECT_EQ(u16string(name), r.name);
        EXPECT_EQ(u16string(ext), r.ext);
    }
    // A part of 256 characters or more does not fit: refused, not cut.
    u16string longName = u"/d/" + u16string(300, u'n') + u".e";
    char16_t dir[PATH_PART_CHARS], name[PATH_PART_CHARS];
    // A null output skips that part. The same path then succeeds below, because the overlong name
    // only matters when the caller asks for it.
    EXPECT_FALSE(PathSplit(longName.c_str(), nullptr, dir, name, nullptr));
    EXPECT_EQ(name[0], 0);
    EXPECT_TRUE(PathSplit(longName.c_str(), nullptr, dir, nullptr, nullptr));
    EXPECT_EQ(u16string(dir), u"/d/");
}

TEST(Path, Make) {
    char16_t out[64];
    struct Row {
        const char16_t *drive, *dir, *name, *ext, *path;
    };
    // The join puts one slash between folder and name whether neither, one or both bring their
    // own, adds the dot if the extension lacks it, and turns backslashes into forward slashes.
    const Row rows[] = {
        {nullptr, u"/x", u"/y.dat", nullptr, u"/x/y.dat"},
        {u"c:", u"\\x", u"/y", u"dat", u"c:/x/y.dat"},
        {u"//srv/share", u"/a/", u"b", u".txt", u"//srv/share/a/b.txt"},
        {nullptr, u"dir\\", u"/", nullptr, u"dir//"},  // a lone slash is kept as the name
        {nullptr, nullptr, u"name", u"log", u"name.log"},
        {nullptr, u"", u"", u"", u""},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(PathMake(out, 64, r.drive, r.dir, r.name, r.ext));
        EXPECT_EQ(u16string(out), r.path);
    }
    // Exactly fitting, and one character short: refused and left empty.
    ASSERT_TRUE(PathMake(out, 9, nullptr, u"/x", u"y.dat", nullptr));
    EXPECT_EQ(u16string(out), u"/x/y.dat");
    EXPECT_FALSE(PathMake(out, 8, nullptr, u"/x", u"y.dat", nullptr));
    EXPECT_EQ(out[0], 0);
}

TEST(PathDeathTest, Arguments) {
    char16_t out[64];
    // The drive must not end in a slash. The pattern is a regular expression, so the parentheses
    // and brackets of the asserted text are escaped.
    EXPECT_DEATH(PathMake(out, 64, u"c:/", u"x", nullptr, nullptr), "!IsSlash\\(path\\[-1\\]\\)");
    char16_t same[] = u"a/b.c";
    EXPECT_DEATH(PathSplit(same, nullptr, same, nullptr, nullptr), "path != dir");
    // The extension may not live in the destination buffer, whereas the path may, as the in-place
    // case in the next test shows.
    EXPECT_DEATH(PathSetExtension(out, u"a", out, 64), "dst != ext");
    EXPECT_DEATH(PathIsRelative(nullptr), "src");
}

TEST(Path, PartsAndExtensions) {
    char16_t out[64];
    struct Row {
        const char16_t* path;
        const char16_t *dir, *file, *noExt, *setLog, *defaultLog;
    };
    // A lone trailing dot counts as an extension: "x." loses it on removal, and the default
    // extension leaves it as it is. In "c:\a.d\f" the dot belongs to the folder, so the file has
    // no extension and the default one is added.
    const Row rows[] = {
        {u"/a/file", u"/a/", u"file", u"/a/file", u"/a/file.log", u"/a/file.log"},
        {u"/a/file.txt", u"/a/", u"file.txt", u"/a/file", u"/a/file.log", u"/a/file.txt"},
        {u"c:\\a.d\\f", u"c:/a.d/", u"f", u"c:/a.d/f", u"c:/a.d/f.log", u"c:/a.d/f.log"},
        {u"x.", u"", u"x.", u"x", u"x.log", u"x."},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(PathGetDirectory(out, r.path, 64));
        EXPECT_EQ(u16string(out), r.dir) << (const char*)r.path;
        ASSERT_TRUE(PathGetFileName(out, r.path, 64));
        EXPECT_EQ(u16string(out), r.file);
        ASSERT_TRUE(PathRemoveExtension(out, r.path, 64));
        EXPECT_EQ(u16string(out), r.noExt);
        // Extensions are given here with the dot and below without it; both forms yield a single
        // dot.
        ASSERT_TRUE(PathSetExtension(out, r.path, u".log", 64));
        EXPECT_EQ(u16string(out), r.setLog);
        ASSERT_TRUE(PathSetDefaultExtension(out, r.path, u"log", 64));
        EXPECT_EQ(u16string(out), r.defaultLog);
    }
    // The destination may be the path itself.
    char16_t inPlace[64] = u"/a/file.txt";
    ASSERT_TRUE(PathSetExtension(inPlace, inPlace, u"bak", 64));
    EXPECT_EQ(u16string(inPlace), u"/a/file.bak");
    // "/a/file.longer" needs 15 characters with its terminator, more than the 12 allowed. Since
    // the output is also the source, the failure wipes the original path too.
    EXPECT_FALSE(PathSetExtension(inPlace, inPlace, u"longer", 12));
    EXPECT_EQ(inPlace[0], 0);

    const char16_t* p = u"//srv/share/dir/name.tar.gz";
    EXPECT_EQ(u16string(PathFindFileName(p)), u"name.tar.gz");
    EXPECT_EQ(u16string(PathFindExtension(p)), u".gz");
    // The share is part of the drive, so a bare "//srv/share" has no file name.
    EXPECT_EQ(u16string(PathFindFileName(u"//srv/share")), u"");
    EXPECT_EQ(u16string(PathFindFileName(u"c:name")), u"name");
    EXPECT_EQ(u16string(PathFindExtension(u"/a.b/c")), u"");

    // A drive prefix alone makes a path not relative, even without a slash after it, as in "c:a".
    const struct {
        const char16_t* path;
        bool relative;
    } rel[] = {{u"", true}, {u"a/b", true}, {u"/a", false}, {u"\\a", false}, {u"c:a", false}, {u".", true}};
    for (const auto& r : rel)
        EXPECT_EQ(PathIsRelative(r.path), r.relative) << (const char*)r.path;
}

TEST(Path, Combine) {
    char16_t out[32];
    struct Row {
        const char16_t *dir, *name, *path;
    };
    // An absolute name replaces the folder entirely. If either side is empty the other is returned
    // without an added slash.
    const Row rows[] = {
        {u"/a", u"b.txt", u"/a/b.txt"},   {u"/a/", u"b", u"/a/b"},    {u"a\\b", u"c", u"a/b/c"},
        {u"/a", u"/abs/x", u"/abs/x"},    {u"", u"b", u"b"},          {u"/a", u"", u"/a"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(PathCombine(out, r.dir, r.name, 32));
        EXPECT_EQ(u16string(out), r.path);
    }
    char16_t buf[32] = u"/base";
    ASSERT_TRUE(PathCombine(buf, buf, u"file", 32));
    EXPECT_EQ(u16string(buf), u"/base/file");
    char16_t name[32] = u"file";
    // Here the output is the second input, so the name has to be moved or saved before the folder
    // is written over it.
    ASSERT_TRUE(PathCombine(name, u"/base", name, 32));
    EXPECT_EQ(u16string(name), u"/base/file");
    // "/base/file" is 10 characters long and needs 11 with the terminator.
    EXPECT_FALSE(PathCombine(out, u"/base", u"file", 10));
    EXPECT_EQ(out[0], 0);
}

TEST(Path, Normalize) {
    char16_t out[64];
    struct Row {
        const char16_t *path, *base, *full;
    };
    // The base is used only for relative paths. In the first row "." vanishes and ".." removes b;
    // surplus ".." steps stop at the root. A trailing slash in the path survives, and doubled
    // slashes become one.
    const Row rows[] = {
        {u"a/./b/../c", u"/home/u", u"/home/u/a/c"},
        {u"../../../x", u"/home/u", u"/x"},
        {u"/abs//y/", u"/ignored", u"/abs/y/"},
        {u"..", u"/", u"/"},
        {u"sub\\f.txt", u"/w/", u"/w/sub/f.txt"},
        {u".", u"/w/x", u"/w/x"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(PathNormalize(out, r.path, r.base, 64));
        EXPECT_EQ(u16string(out), r.full) << (const char*)r.path;
    }
}

TEST(Path, MakeRelative) {
    char16_t out[64];
    struct Row {
        const char16_t* from;
        uint32_t fromFlags;
        const char16_t* to;
        bool ok;
        const char16_t* rel;
    };
    // Shared leading folders are dropped, each remaining folder of the from-path becomes "..", and
    // the rest of the to-path follows. From /a/b to /a/c/d.txt only a is shared, so b gives one
    // ".." before c/d.txt. Two absolute paths can always meet at the root, as /x/y and /z/d do,
    // but different drives cannot.
    const Row rows[] = {
        {u"/a/b", PATH_FLAG_IS_DIR, u"/a/c/d.txt", true, u"../c/d.txt"},
        {u"/A/b/", PATH_FLAG_IS_DIR, u"/a/c/d.txt", true, u"../c/d.txt"},  // A-Z folding
        {u"/a", PATH_FLAG_IS_DIR, u"/a/d.txt", true, u"./d.txt"},
        {u"/a/file.txt", 0, u"/a/d.txt", true, u"./d.txt"},  // the from-path's folder
        {u"/a/b/c", PATH_FLAG_IS_DIR, u"/a/x", true, u"../../x"},
        {u"/a/b", PATH_FLAG_IS_DIR, u"/a/b", true, u"../b"},  // the to-path is a file
        {u"/x/y", PATH_FLAG_IS_DIR, u"/z/d", true, u"../../z/d"},
        {u"a/b", PATH_FLAG_IS_DIR, u"c/d", false, u""},  // no shared component
        {u"c:\\a\\b", PATH_FLAG_IS_DIR, u"c:\\a\\c\\d.txt", true, u"../c/d.txt"},
        {u"d:\\a", PATH_FLAG_IS_DIR, u"c:\\a\\d.txt", false, u""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(PathMakeRelative(out, 64, r.from, r.fromFlags, r.to, 0), r.ok) << (const char*)r.from;
        // The output is compared for failing rows as well: it must then be empty and not hold the
        // previous row's result.
        EXPECT_EQ(u16string(out), r.rel) << (const char*)r.from;
    }
}
