#include "Base/Rtl/Random.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

// The default context's generator, seeded at load.
static RandomContext s_defaultRandom = {RANDOM_SEED_W, RANDOM_SEED_Z, RANDOM_SEED_W, RANDOM_SEED_Z};

static void* RandomSlotCreate() {
    auto* r = static_cast<RandomContext*>(MEMALLOC(sizeof(RandomContext), 0));
    *r = {RANDOM_SEED_W, RANDOM_SEED_Z, RANDOM_SEED_W, RANDOM_SEED_Z};
    return r;
}

static void RandomSlotDestroy(void* value) {
    if (value != &s_defaultRandom)
        MemFree(value);
}

[[maybe_unused]] static const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_RANDOM, RandomSlotCreate);
    PropRegisterSlotDestroy(PROP_SLOT_RANDOM, RandomSlotDestroy);
    PropContextSetSlot(PROP_SLOT_RANDOM, &s_defaultRandom);  // load runs on the default context
    return true;
}();

static RandomContext* Generator() {
    auto* r = static_cast<RandomContext*>(PropContextGetSlot(PROP_SLOT_RANDOM));
    ASSERTMSG(r, "context");
    return r;
}

void RandomSeed(uint32_t seedW, uint32_t seedZ) {
    RandomContext* r = Generator();
    r->seedW = r->w = seedW ? seedW : RANDOM_SEED_W;
    r->seedZ = r->z = seedZ ? seedZ : RANDOM_SEED_Z;
}

uint32_t RandomU32() {
    RandomContext* r = Generator();
    r->z = 36969 * (r->z & 0xFFFF) + (r->z >> 16);
    if (!r->z)
        r->z = RANDOM_SEED_Z;
    r->w = 18000 * (r->w & 0xFFFF) + (r->w >> 16);
    if (!r->w)
        r->w = RANDOM_SEED_W;
    return (r->z << 16) + r->w;
}

uint32_t RandomInt(uint32_t min, uint32_t max) {
    // An empty range is a caller's mistake, not a division by zero.
    ASSERT(max - min != 0);
    return min + RandomU32() % (max - min);
}

float RandomFloat01() {
    // In single precision the factor is the float just below 2^-32, so even
    // 2^32 - 1 (which rounds to 2^32) maps to the float just below 1.
    return static_cast<float>(RandomU32()) * 2.3283062977608182e-10f;
}

float RandomFloat(float min, float max) {
    return min + RandomFloat01() * (max - min);
}

static uint32_t s_rand15State = 1;

void RandomRand15Seed(uint32_t seed) {
    s_rand15State = seed;
}

int32_t RandomRand15() {
    s_rand15State = s_rand15State * 214013u + 2531011u;
    return int32_t(s_rand15State >> 16 & 0x7FFF);
}

void RandomLcgInit(RandomLcg* lcg, int32_t seed) {
    ASSERT(lcg);
    lcg->seed = lcg->state = seed ? seed : RANDOM_LCG_SEED;
}

int32_t RandomLcgNext(RandomLcg* lcg) {
    ASSERT(lcg);
    uint32_t s = static_cast<uint32_t>(lcg->state);
    uint32_t t = s * 48271u - (s / 44488u) * 0x7FFFFFFFu;
    if (static_cast<int32_t>(t) < 0)
        t += 0x80000000u;
    if (!t)
        t = RANDOM_LCG_SEED;
    lcg->state = static_cast<int32_t>(t);
    return lcg->state;
}

float RandomLcgFloat(RandomLcg* lcg) {
    // A state just below 2^31 rounds to exactly 1.0f; such draws take the
    // largest float below 1 so the result stays in (0, 1).
    float f = static_cast<float>(RandomLcgNext(lcg)) * (1.0f / 2147483648.0f);
    return f < 1.0f ? f : 0x1.fffffep-1f;
}

int32_t RandomLcgRange(RandomLcg* lcg, int32_t low, int32_t high) {
    ASSERT(high >= low);
    uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1u;
    uint32_t next = static_cast<uint32_t>(RandomLcgNext(lcg));
    return static_cast<int32_t>(static_cast<uint32_t>(low) + (span ? next % span : next));
}
