// What a made map must answer of the mission its file was written with:
// the rectangle, the mission camera and both start lists; and the progress
// its creation reported.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Map/Map.h"
#include "content/ContentMap.h"

inline void ExpectMapMissionAsWritten(const ContentMap& m) {
    MapRect rect{};
    MapGetRect(&rect);
    EXPECT_EQ(rect.x0, m.x0);
    EXPECT_EQ(rect.y0, m.y0);
    EXPECT_EQ(rect.x1, m.x1);
    EXPECT_EQ(rect.y1, m.y1);
    Vec3 eye{}, target{};
    MapGetMissionCamera(&eye, &target);
    EXPECT_EQ(eye.x, m.eye[0]);
    EXPECT_EQ(eye.y, m.eye[1]);
    EXPECT_EQ(eye.z, m.eye[2]);
    EXPECT_EQ(target.x, m.target[0]);
    EXPECT_EQ(target.y, m.target[1]);
    EXPECT_EQ(target.z, m.target[2]);
    for (uint32_t list = 0; list < 2; ++list) {
        ASSERT_EQ(MapGetMissionStartCount(list), m.starts[list].size()) << list;
        for (uint32_t i = 0; i < m.starts[list].size(); ++i) {
            const MapMissionStart* s = MapGetMissionStart(list, i);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->x, float(m.starts[list][i].x));
            EXPECT_EQ(s->y, float(m.starts[list][i].y));
            EXPECT_EQ(s->value, m.starts[list][i].value);
        }
        EXPECT_EQ(MapGetMissionStart(list, uint32_t(m.starts[list].size())), nullptr);
    }
    EXPECT_EQ(MapGetMissionStartCount(2), m.pairs.size());
}

// Every one of the client map's 19 elements gets an equal share of the
// progress callback's values, and the bar ends full.
inline void ExpectMapProgressShares(const std::vector<float>& values) {
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(values.back(), 1.0f, 1e-5f);
    for (uint32_t k = 1; k <= 19; ++k) {
        bool seen = false;
        for (float v : values)
            seen |= std::fabs(v - float(k) / 19) < 1e-5f;
        EXPECT_TRUE(seen) << k << "/19";
    }
}
