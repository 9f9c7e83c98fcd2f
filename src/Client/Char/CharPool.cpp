/*
 * Computes a quantity from its last stored value, its rate and the time since its stamp, so
 * nothing has to run between reads. CharPoolGet leaves the pool untouched, while CharPoolUpdate
 * stores the result and moves the stamp. A new rate or maximum settles the pool that way first, so
 * time already passed counts under the old terms.
 */
#include "Client/Char/CharPool.h"

#include "Base/Rtl/Assert.h"

namespace {

float Floor(float start) {
    return start > 0 ? 0.0f : start;
}

// The wrap-safe span since the stamp, in seconds.
float Elapsed(uint32_t stamp, uint32_t now) {
    // Unsigned subtraction carries over the clock's wrap: stamp 0xFFFFFF00 and now 0x100 give 512
    // ms, or 0.512.
    return float(now - stamp) * 0.001f;
}

} // namespace

void CharPoolInit(CharPool* pool) {
    *pool = {1.0f, 1.0f, 0.0f, 0};
}

float CharPoolGet(const CharPool* pool, uint32_t now) {
    float v = pool->value + pool->rate * Elapsed(pool->stamp, now);
    if (v > pool->maximum)
        return pool->maximum;
    float floor = Floor(pool->value);
    return v < floor ? floor : v;
}

float CharPoolUpdate(CharPool* pool, uint32_t now) {
    pool->value = CharPoolGet(pool, now);
    pool->stamp = now;
    return pool->value;
}

float CharPoolApply(CharPool* pool, uint32_t now, float base, float delta, uint32_t clampLow) {
    pool->stamp = now;
    float v     = base + delta;
    float floor = Floor(base);
    if (v > pool->maximum)
        pool->value = pool->maximum;
    else if (clampLow && v < floor)
        pool->value = floor;
    else
        pool->value = v;
    return pool->value;
}

void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction) {
    ASSERTMSG(fraction <= 1.0f, "fraction <= 1.0f");
    pool->stamp = now;
    pool->value = fraction * pool->maximum;
}

void CharPoolSetValue(CharPool* pool, uint32_t now, float value) {
    pool->value = value < pool->maximum ? value : pool->maximum;
    pool->stamp = now;
}

uint32_t CharPoolSetMaximum(CharPool* pool, uint32_t now, uint32_t range, uint32_t keepFill) {
    ASSERTMSG(range > 0, "range > 0");
    float maximum = float(range);
    if (maximum == pool->maximum)
        return 0;
    CharPoolUpdate(pool, now);
    float change  = maximum - pool->maximum;
    pool->maximum = maximum;
    if (keepFill) {
        // At 80 of 100, a maximum of 120 gives 100, and one of 50 gives 30.
        pool->value += change;
        if (change > 0 && pool->value > maximum)
            pool->value = maximum;
    }
    return 1;
}

uint32_t CharPoolSetRate(CharPool* pool, uint32_t now, float rate) {
    if (rate == pool->rate)
        return 0;
    CharPoolUpdate(pool, now);
    pool->rate = rate;
    return 1;
}
