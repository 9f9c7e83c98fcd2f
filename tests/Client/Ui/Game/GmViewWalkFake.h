// The walking input's world for the game view's tests: the orders it gives
// recorded by kind, the local player's agent 1 standing at the origin facing
// +y, and the ground under any screen point at (300, 400).
#pragma once
#include <vector>

#include "Client/Ui/Game/GmWalk.h"

struct ViewWalkOrders {
    std::vector<char> kinds;  // 'd' direction, 'p' point, 's' stick direction
};
inline ViewWalkOrders* g_viewWalk = nullptr;

inline const GmWalkWorldOps kViewWalkOps{
    []() { return 1000u; },
    [](PlayerId) { return AgentId(1); },
    [](AgentId a) { return a == 1; },
    [](PathPoint* p, AgentId) { *p = {{0, 0}, 0, nullptr}; },
    []() { return Vec2{0, 1}; },
    [](AgentId) { return true; },
    []() { return false; },
    [](const Vec2&, float, int32_t, int32_t, bool) { g_viewWalk->kinds.push_back('d'); },
    [](const GmWalkPoint&) { g_viewWalk->kinds.push_back('p'); },
    [](const Vec2&) {},
    []() {},
    [](float) {},
    [](const Vec2&) {},
    [](const Vec2& d) {
        if (d.x != 0 || d.y != 0)
            g_viewWalk->kinds.push_back('s');
    },
    [](const Vec3&) {},
    [](const Vec2&, Vec3* p, uint32_t* plane) {
        *p     = {300, 400, -10};
        *plane = 0;
        return true;
    },
    [](uint32_t, Vec2*) { return false; },
    [](uint32_t) { return false; },
    [](uint32_t) {},
    [](uint32_t) {},
    []() { return 0.70710678f; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
