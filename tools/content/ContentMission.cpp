#include "content/ContentMission.h"

#include <cstddef>

namespace {

// CRC-32 (reflected, polynomial 0xEDB88320, start and end inverted), bit by bit.
uint32_t Crc32(const uint8_t* data, size_t bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < bytes; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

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
    Put(&out, Crc32(out.data(), out.size()), 4);
    return out;
}
