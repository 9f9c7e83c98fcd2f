// A road's screen against its reference picture (tests/data/<folder>/<name>),
// the distance printed under the road's tag; past the limits both pictures
// are kept for a look (half size, PPM, as kv-<tag>-<name>-got/expected).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/KvRoad.h"

inline void KvExpectLikeReference(const Shot& shot, const std::string& folder, const char name[], const char tag[],
                                  double mean, double largest) {
    ASSERT_FALSE(shot.rgb.empty()) << name;
    const Shot ref = RoadReference(shot, folder, name);
    ASSERT_FALSE(ref.rgb.empty()) << "no reference " << name << " (KV_WRITE_REFERENCE=1 writes it)";
    const ShotDistance d = ShotCompare(ShotHalf(shot), ref);
    std::printf("[ %s ] %-14s mean %.2f, largest block %.1f\n", tag, name, d.mean, d.largest);
    EXPECT_LE(d.mean, mean) << name;
    EXPECT_LE(d.largest, largest) << name;
    if (d.mean <= mean && d.largest <= largest)
        return;
    for (const auto& [what, picture] : {std::pair{"got", ShotHalf(shot)}, std::pair{"expected", ref}}) {
        const std::string path = ::testing::TempDir() + "kv-" + tag + "-" + name + "-" + what + ".ppm";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6 %d %d 255\n", picture.w, picture.h);
            std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), f);
            std::fclose(f);
            std::printf("[ %s ] kept %s\n", tag, path.c_str());
        }
    }
}
