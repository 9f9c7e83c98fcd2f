// Animation fallbacks of the agent views: when a model lacks a sequence, the
// views try the first and then the second fallback of its row; the model
// system itself falls back from each suffixed variant of a row's id to the
// row's variant fallback.
#pragma once
#include <cstdint>

constexpr uint32_t SEQ_FALLBACKS   = 2;
constexpr uint32_t AV_SEQ_NONE     = 0xFFFFFFFF;
constexpr uint32_t AV_SEQ_ROWS     = 57;
// The suffixes that name a sequence's variants; the empty suffix too.
constexpr char     AV_SEQ_SUFFIXES[] = "bhwsutpd";

struct AvSeqRow {
    uint32_t id;
    uint32_t fallback[SEQ_FALLBACKS];
    uint32_t variant;
};
extern const AvSeqRow g_avSeqRows[AV_SEQ_ROWS];

// attempt 0: id itself, with or without a row; 1 or 2: that fallback of id's row (AV_SEQ_NONE when
// the row has none); AV_SEQ_NONE when id has no row.
uint32_t AvSeqGetFallback(uint32_t id, uint32_t attempt);
// id extended by a one-letter suffix (0 for none).
uint32_t AvSeqVariantId(uint32_t id, char suffix);
// Hands the variant fallbacks to the model system, once a process (the agent
// views' start calls it); the model system refuses a second table.
void     AvSeqRegisterVariants();
// True once the variants are registered.
bool     AvSeqVariantsRegistered();
