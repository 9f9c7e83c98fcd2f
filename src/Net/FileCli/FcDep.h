// The depend table: which file id is the current build of each base id, and
// which base ids it needs. Resolving a list of base ids yields every file to
// fetch, each after the files it depends on.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t FC_BASE_ID_DEPEND_TABLE = 4097;
constexpr uint32_t FC_BASE_ID_PROGRAM      = 4102;

enum FcDepLoadResult : uint32_t {
    FCDEP_LOADED        = 0,
    FCDEP_SHORT         = 1,  // under 4 bytes, or a record header cut off
    FCDEP_VERSION       = 2,
    FCDEP_FILE_ID_ZERO  = 3,
    FCDEP_BASE_ID_ZERO  = 4,
    FCDEP_DEPS_PAST_END = 5,
    FCDEP_DUPLICATE     = 6,  // a base id listed twice
    FCDEP_BAD_ID        = 7,  // bit 31 set (saved copies only), or a file id below its base id
};

struct LookupFileDepend {
    uint32_t baseId;
    uint32_t fileId;
    uint32_t depCount;
    uint32_t depIndex;  // first dependency in the shared array
};

struct FcFileBase {
    uint32_t fileId;
    uint32_t baseId;
};

// Replaces the table only when the whole file is sound.
uint32_t FcDepLoad(const void* data, uint32_t bytes);
// Checks a table without taking it: its {file id, base id} pairs in file
// order, or the load result that refuses it (pairs then left empty).
uint32_t FcDepParsePairs(const void* data, uint32_t bytes, std::vector<FcFileBase>* pairs);
void     FcDepClear();
uint32_t FcDepCount();
// 0 when the table has no such base id.
uint32_t FcDepGetFileId(uint32_t baseId);
// Every {file id, base id} of the table, in file order.
void     FcDepGetAll(std::vector<FcFileBase>* all);
// Each known base id of the input once, after its dependencies (only the
// input with noDeps). An input id that is no base id but the current file id
// of one stands for that base id; other unknown ids are dropped; a cycle is
// cut where it closes.
void     FcDepResolve(const FcFileBase input[], uint32_t count, bool noDeps,
                      std::vector<FcFileBase>* output);
