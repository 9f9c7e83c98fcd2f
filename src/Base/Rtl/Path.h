// UTF-16 file paths: splitting into drive, folder, name and extension, and
// building them from parts. Both "/" and "\" are read as separators; every path
// built is written with "/". Builders take the capacity in characters and fail
// (leaving an empty string) rather than cut a path into some other path.
#pragma once
#include <cstdint>

constexpr unsigned MAX_PATH = 260;
// Characters of one part of PathSplit, terminator included.
constexpr unsigned PATH_PART_CHARS = 256;

constexpr bool PathIsSlash(char16_t c) {
    return c == u'/' || c == u'\\';
}

// Each output optional; none may be the path itself. False (all outputs empty)
// when a part does not fit PATH_PART_CHARS.
bool PathSplit(const char16_t path[], char16_t drive[], char16_t dir[], char16_t fname[],
               char16_t ext[]);
bool PathMake(char16_t dst[], unsigned dstChars, const char16_t drive[], const char16_t dir[],
              const char16_t fname[], const char16_t ext[]);
// dst may be either input. A name that is not relative stands on its own.
bool PathCombine(char16_t dst[], const char16_t dir[], const char16_t fname[], unsigned dstChars);
bool PathGetDirectory(char16_t dst[], const char16_t path[], unsigned dstChars);
bool PathGetFileName(char16_t dst[], const char16_t path[], unsigned dstChars);
bool PathRemoveExtension(char16_t dst[], const char16_t path[], unsigned dstChars);
bool PathSetExtension(char16_t dst[], const char16_t path[], const char16_t ext[], unsigned dstChars);
bool PathSetDefaultExtension(char16_t dst[], const char16_t path[], const char16_t ext[],
                             unsigned dstChars);

const char16_t* PathFindFileName(const char16_t path[]);
const char16_t* PathFindExtension(const char16_t path[]);
bool            PathIsRelative(const char16_t path[]);

// Joins a relative path to a base folder (itself full) and folds "." and ".."
// and repeated slashes; an absolute path is only folded.
bool PathNormalize(char16_t dst[], const char16_t path[], const char16_t baseDir[], unsigned dstChars);

// Relative path from a folder to a path (flag 2: that path is a folder
// already, else its folder part is used). False when they share no component.
constexpr uint32_t PATH_FLAG_IS_DIR = 2;
bool PathMakeRelative(char16_t dst[], unsigned dstChars, const char16_t from[], uint32_t fromFlags,
                      const char16_t to[], uint32_t toFlags);
