/*
 * Writes the mission client's records and the manifest phase encoding as byte vectors, and builds
 * fuzz seeds from them. Multi-byte numbers pass through Put, which fixes the little-endian order,
 * and records are appended field by field, so struct padding does not reach the output. Msg
 * collects the body of a travel message and Add puts the id and length before it. The travel seed
 * takes its first manifest data from ContentManifestPhase and ends with messages to be refused.
 */
#include "content/ContentMission.h"

#include <cstddef>
#include <string_view>

namespace {

// CRC-32 (reflected, polynomial 0xEDB88320, start and end inverted), bit by bit.
uint32_t Crc32(const uint8_t* data, size_t bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < bytes; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Writes the low bytes of v, lowest first, and drops the rest: 0x1234 in two bytes gives 34 12.
// bytes may be at most 8, the width of v.
void Put(std::vector<uint8_t>* out, uint64_t v, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

void Chunk(std::vector<uint8_t>* out, uint32_t id, const std::vector<uint8_t>& data) {
    Put(out, id, 4);
    Put(out, data.size(), 4);
    out->insert(out->end(), data.begin(), data.end());
}

} // namespace

// After the 5-byte prefix come chunks of 12, 112 and 3520 bytes, each behind an 8-byte header,
// which makes 3673 bytes in all.
std::vector<uint8_t> ContentMissionMaskCache(uint64_t fileTime, const uint8_t mask[112], const uint32_t versions[880]) {
    std::vector<uint8_t> out = {'f', 'f', 'x', 'v', 4};
    std::vector<uint8_t> head;
    Put(&head, fileTime, 8);
    Put(&head, 880, 4);
    Chunk(&out, 0, head);
    Chunk(&out, 1, std::vector<uint8_t>(mask, mask + 112));
    std::vector<uint8_t> list;
    for (uint32_t i = 0; i < 880; ++i)
        Put(&list, versions[i], 4);
    Chunk(&out, 2, list);
    return out;
}

std::vector<uint8_t> ContentResumeRecord(const ContentResume& r) {
    std::vector<uint8_t> out = {r.version};
    Put(&out, r.build, 4);
    Put(&out, r.gameType, 4);
    Put(&out, r.missionId, 4);
    Put(&out, r.instanceFlag, 4);
    out.insert(out.end(), r.location, r.location + 24);
    Put(&out, r.value, 4);
    Put(&out, r.secondValue, 4);
    out.insert(out.end(), r.characterId, r.characterId + 16);
    Put(&out, r.minutes, 4);
    // The CRC is computed before Put appends anything, so it covers exactly the 69 bytes written
    // so far and not itself.
    Put(&out, Crc32(out.data(), out.size()), 4);
    return out;
}

// Steps of 1 to 254 take one byte, those up to 65790 three and larger ones five. The ids 10, 264,
// 520, 522 and 70000 have the steps 254, 256, 2 and 69478, written as 253, then 254 with 1, then
// 1, then 255 with 69478. A step of 0, or one that wraps, takes the five-byte form. The count has
// 16 bits, so at most 65535 ids fit.
std::vector<uint8_t> ContentManifestPhase(const std::vector<uint32_t>& ids) {
    std::vector<uint8_t> out;
    Put(&out, ids.size(), 2);
    if (ids.empty())
        return out;
    Put(&out, ids[0], 4);
    for (size_t i = 1; i < ids.size(); ++i) {
        uint32_t step = ids[i] - ids[i - 1];
        if (step >= 1 && step <= 254) {
            out.push_back(uint8_t(step - 1));
        } else if (step >= 255 && step - 255 <= 0xFFFF) {
            out.push_back(254);
            Put(&out, step - 255, 2);
        } else {
            out.push_back(255);
            Put(&out, step, 4);
        }
    }
    return out;
}

void ContentMissionSeedPhase(std::vector<uint8_t>* out) {
    *out = ContentManifestPhase({0x2013, 0x2030, 0x2031, 0x2040, 0x20C0, 175191, 344388, 345011});
}

void ContentMissionSeedPhaseCodes(std::vector<uint8_t>* out) {
    *out = ContentManifestPhase({10, 264, 520, 522, 70000, 70001});
}

void ContentMissionSeedResume(std::vector<uint8_t>* out) {
    ContentResume r{};
    r.build        = 38127;
    r.gameType     = 4;
    r.missionId    = 10;
    r.instanceFlag = 1;
    r.location[0]  = 2;
    r.value        = 0x5E;
    r.minutes      = 13000000;
    *out = ContentResumeRecord(r);
}

void ContentMissionSeedMaskCache(std::vector<uint8_t>* out) {
    // Counted from the low bit of byte 0, 0x04 in byte 1 is bit 8 + 2 = 10, the index of the one
    // version set below.
    uint8_t  mask[112]     = {0x00, 0x04};
    uint32_t versions[880] = {};
    versions[10]           = 3;
    *out = ContentMissionMaskCache(0x01DB100000000000ull, mask, versions);
}

namespace {

struct Msg {
    std::vector<uint8_t> body;
    Msg& U8(uint32_t v) { Put(&body, v, 1); return *this; }
    Msg& U16(uint32_t v) { Put(&body, v, 2); return *this; }
    Msg& U32(uint32_t v) { Put(&body, v, 4); return *this; }
    Msg& Bytes(const std::vector<uint8_t>& b) {
        body.insert(body.end(), b.begin(), b.end());
        return *this;
    }
    // The length counts UTF-16 units, not bytes, and no terminator follows.
    Msg& Str(std::u16string_view s) {
        Put(&body, s.size(), 2);
        for (char16_t c : s)
            Put(&body, c, 2);
        return *this;
    }
};

void Add(std::vector<uint8_t>* out, uint32_t id, const Msg& m) {
    Put(out, id, 2);
    Put(out, m.body.size(), 2);
    out->insert(out->end(), m.body.begin(), m.body.end());
}

} // namespace

void ContentGameStateSeedTravel(std::vector<uint8_t>* out) {
    std::vector<uint8_t> phase = ContentManifestPhase({0x2013, 0x2030, 0x20C0, 175191, 345011});
    Add(out, 409, Msg().U32(5).U16(10).U8(0).U32(1).U8(0).U8(0));
    Add(out, 420, Msg().U32(5).U16(10).U8(0).U32(1).U8(0).U8(0).U32(0x102030).U32(0).U32(0).U16(0).U8(32).U8(0)
                      .Str(u"Traveller").U32(0).U32(0x01DB1000));
    Add(out, 408, Msg().U8(0));
    Add(out, 406, Msg().U16(uint32_t(phase.size())).Bytes(phase));
    Add(out, 408, Msg().U8(1));
    Add(out, 407, Msg().U8(0).U16(10).U32(3));
    Add(out, 398, Msg());
    Add(out, 415, Msg().U8(3).U16(40).U32(0).U16(20).U32(4).U16(30).U32(5));
    Add(out, 408, Msg().U8(0));
    // The six bytes are phase data written by hand: a count of 1, then the id 0x2000.
    Add(out, 406, Msg().U16(6).Bytes({1, 0, 0, 0x20, 0, 0}));
    Add(out, 407, Msg().U8(3).U16(20).U32(4));
    std::vector<uint8_t> location(24, 0);
    location[0] = 2;
    Add(out, 421, Msg().Bytes(location).U32(4).U8(0xFD).U16(10).U8(1).U32(0x5E));
    Add(out, 401, Msg().U16(10));
    // Refused: phase 2, data without a phase, type 4, a mission past the mask.
    Add(out, 408, Msg().U8(2));
    Add(out, 406, Msg().U16(2).Bytes({1, 0}));
    Add(out, 407, Msg().U8(4).U16(10).U32(1));
    Add(out, 415, Msg().U8(1).U16(900).U32(1));
}
