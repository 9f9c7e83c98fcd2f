// A countdown drawn as a translucent dark wedge over a square: the part still
// to run, from a hand sweeping clockwise from twelve o'clock back to twelve.
// A skill image owns one to show a recharge.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrModel.h"

// At most five triangles: one per side stop left, the last back to the top.
constexpr uint32_t GM_CLOCK_MAX_VERTICES = 15;

class GmClock {
public:
    explicit GmClock(float seconds);
    ~GmClock();
    GmClock(const GmClock&)            = delete;
    GmClock& operator=(const GmClock&) = delete;

    // elapsed must not pass seconds.
    void Set(float elapsed, float seconds);
    // Whether the countdown is still running after dt more seconds.
    bool Advance(float dt);
    // A new model of the wedge over rect (x0, y0 the left and bottom edges).
    HGrModel CreateModel(const Rect& rect);

    float Elapsed() const { return m_elapsed; }

private:
    void Rebuild();

    HGrDynaset m_vertices = nullptr;
    float      m_elapsed  = 0;
    Rect       m_rect{0, 0, 0, 0};
    float      m_seconds  = 0;
};

// The wedge's triangles for a countdown at elapsed of seconds over rect, as
// the clock draws them (x, y pairs, three points a triangle); the count of
// points, or 0 once the countdown is over.
uint32_t GmClockWedge(float elapsed, float seconds, const Rect& rect, float (*points)[2]);
