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

// A manifest's phase bytes: {16-bit count, 32-bit first id, then per id c for
// +c+1 (c < 254), 254 + 16-bit v for +v+255, 255 + 32-bit v for +v}. The ids
// must ascend.
std::vector<uint8_t> ContentManifestPhase(const std::vector<uint32_t>& ids);

// Fuzz seeds: phase bytes, a resume record, a mask cache, and the travel's
// game messages ({16-bit id, 16-bit length, body} each).
void ContentMissionSeedPhase(std::vector<uint8_t>* out);
void ContentMissionSeedPhaseCodes(std::vector<uint8_t>* out);
void ContentMissionSeedResume(std::vector<uint8_t>* out);
void ContentMissionSeedMaskCache(std::vector<uint8_t>* out);
void ContentGameStateSeedTravel(std::vector<uint8_t>* out);
