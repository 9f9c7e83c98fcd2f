// Two generators: the context generator in module slot 0, so each event
// context draws its own reproducible sequence, and a standalone minimal-standard
// generator for modules that need a private sequence from their own seed.
#pragma once
#include <cstdint>

constexpr uint32_t RANDOM_SEED_W = 0x1F123BB5;
constexpr uint32_t RANDOM_SEED_Z = 0x159A55E5;
constexpr int32_t  RANDOM_LCG_SEED = 123459876;

// Two 16-bit multiply-with-carry generators combined into 32 bits.
struct RandomContext {
    uint32_t seedW, seedZ;
    uint32_t w, z;
};
static_assert(sizeof(RandomContext) == 16);

struct RandomLcg {
    int32_t seed;
    int32_t state;
};
static_assert(sizeof(RandomLcg) == 8);

void     RandomSeed(uint32_t seedW, uint32_t seedZ);
uint32_t RandomU32();
// min + value mod (max - min): max itself is never returned.
uint32_t RandomInt(uint32_t min, uint32_t max);
float    RandomFloat01();
float    RandomFloat(float min, float max);

// The C runtime's generator: state x 214013 + 2531011, bits 16 to 30 of the
// new state (0..32767). Process-wide; the seed is the state (1 at start).
void    RandomRand15Seed(uint32_t seed);
int32_t RandomRand15();

void    RandomLcgInit(RandomLcg* lcg, int32_t seed);
int32_t RandomLcgNext(RandomLcg* lcg);
float   RandomLcgFloat(RandomLcg* lcg);
// Inclusive range.
int32_t RandomLcgRange(RandomLcg* lcg, int32_t low, int32_t high);
