// The mission client's two records in the archive, written from their
// layouts: the mission mask cache (archive file 5: a chunk container "ffxv"
// of type 4 with chunk 0 {64-bit file time, 32-bit 880}, chunk 1 the 112-byte
// mask, chunk 2 the 880 32-bit manifest versions) and the resume record
// (archive file 11: 73 bytes, little-endian, CRC-32 of the first 69 at the end).
#pragma once
#include <cstdint>
#include <vector>

std::vector<uint8_t> ContentMissionMaskCache(uint64_t fileTime, const uint8_t mask[112], const uint32_t versions[880]);

struct ContentResume {
    uint8_t  version = 1;
    uint32_t build;
    uint32_t gameType;
    uint32_t missionId;
    uint32_t instanceFlag;
    uint8_t  location[24];
    uint32_t value;
    uint32_t secondValue;
    uint8_t  characterId[16];
    uint32_t minutes;  // since 2001-01-01
};
std::vector<uint8_t> ContentResumeRecord(const ContentResume& record);
