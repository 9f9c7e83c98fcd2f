// A regenerating or draining quantity of a character, evaluated lazily at any
// time of the agent clock: a value that moves by a rate per second between a
// floor and a maximum.
#pragma once
#include <cstdint>

struct CharPool {
    float    value;    // at the stamp
    float    maximum;
    float    rate;     // per second, may be negative
    uint32_t stamp;    // agent-clock ms at which value holds
};
static_assert(sizeof(CharPool) == 16);

void  CharPoolInit(CharPool* pool);
// The value at now: never above the maximum, and never below 0 when it starts
// above 0 (a value already below 0 stays where it is).
float CharPoolGet(const CharPool* pool, uint32_t now);
float CharPoolUpdate(CharPool* pool, uint32_t now);
float CharPoolApply(CharPool* pool, uint32_t now, float base, float delta, uint32_t clampLow);
// Asserts a fraction of at most 1.
void  CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction);
void  CharPoolSetValue(CharPool* pool, uint32_t now, float value);
// Asserts a range above 0. keepFill moves the value by the change of the
// maximum: upward no further than the new maximum, downward without bound.
// 1 when the maximum changed.
uint32_t CharPoolSetMaximum(CharPool* pool, uint32_t now, uint32_t range, uint32_t keepFill);
// 1 when the rate changed; the value is settled at now first.
uint32_t CharPoolSetRate(CharPool* pool, uint32_t now, float rate);
