// Field-by-field writing of little-endian stored formats, and the seeded
// random numbers every writer draws from. Writers build their files with
// these so that no struct layout or host byte order reaches the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

using ContentBytes = std::vector<uint8_t>;

void ContentPut8(ContentBytes* out, uint8_t value);
void ContentPut16(ContentBytes* out, uint16_t value);
void ContentPut32(ContentBytes* out, uint32_t value);
void ContentPut64(ContentBytes* out, uint64_t value);
void ContentPutF32(ContentBytes* out, float value);
// A four-character code as its characters stand ("ATEX" gives 41 54 45 58).
void ContentPutTag(ContentBytes* out, const char tag[4]);
// The characters without a terminator.
void ContentPutText(ContentBytes* out, std::string_view text);
void ContentPutBytes(ContentBytes* out, const void* data, size_t bytes);
void ContentPutZeros(ContentBytes* out, size_t bytes);
// UTF-16 little-endian, one code unit per character of ASCII text, then CR LF:
// a line of profile text.
void ContentPutUtf16Line(ContentBytes* out, std::string_view line);
// Overwrites a field written earlier: a count or an offset known only later,
// or a wrong one for a malformed variant.
void ContentPatch32(ContentBytes* out, size_t at, uint32_t value);

// Writes a whole file; false with a line on stderr.
bool ContentSaveFile(const std::filesystem::path& path, const void* data, size_t bytes);

// The same numbers on every machine and library (no std distributions), so
// that one seed gives the same set everywhere.
class ContentRng {
public:
    explicit ContentRng(uint64_t seed);
    uint32_t Next();
    // 0 .. n - 1 (n > 0).
    uint32_t Below(uint32_t n);
    // [0, 1).
    float    Unit();
    // The stream of another file of the same set (the seed kept, the base id
    // replaced): a writer that needs a file's content as that file's own
    // writer makes it draws it from here.
    ContentRng ForFile(uint32_t baseId) const;

private:
    uint64_t m_start, m_state;
};
