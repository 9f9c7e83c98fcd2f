// A road's screen against its reference picture (tests/data/<folder>/<name>),
// the distance printed under the road's tag; past the limits both pictures
// are kept for a look (half size, PPM, as kv-<tag>-<name>-got/expected).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "support/KvRoad.h"

// A picture kept for a look, half size, as kv-<tag>-<name>.ppm in KvKeptFolder().
inline void KvKeepPicture(const Shot& picture, const char tag[], const std::string& name) {
    const std::string path = KvKeptFolder() + "/kv-" + tag + "-" + name + ".ppm";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6 %d %d 255\n", picture.w, picture.h);
        std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), f);
        std::fclose(f);
        std::printf("[ %s ] kept %s\n", tag, path.c_str());
    }
}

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
    for (const auto& [what, picture] : {std::pair{"got", ShotHalf(shot)}, std::pair{"expected", ref}})
        KvKeepPicture(picture, tag, std::string(name) + "-" + what);
}

// A screen that looked settled while the program's frames came seconds apart
// (the scene behind it still turning, a camera still gliding out) is taken
// again while it is not close to its reference, up to three more times, and
// the closest counts: a fault differs in all of them.
template <class Take>
void KvRetakeWhileFar(Shot* shot, const std::string& folder, const char name[], double largest, Take take) {
    if (std::getenv("KV_WRITE_REFERENCE"))
        return;
    const Shot   ref     = RoadReference(*shot, folder, name);
    ShotDistance closest = ShotCompare(ShotHalf(*shot), ref);
    for (int again = 0; again < 3 && closest.largest > largest * 0.6; ++again) {
        Shot later;
        if (!take(&later))
            return;
        const ShotDistance d = ShotCompare(ShotHalf(later), ref);
        if (d.largest < closest.largest) {
            closest = d;
            *shot   = std::move(later);
        }
    }
}

// The screen at a set time (on the monotonic clock) against its reference,
// the picture returned. The login scene turns by itself, and a picture a
// quarter second off already differs by more than a line of text does; under
// load the program presents its frames late. So pictures are taken over a
// second and a half around the time and the closest one counts: a fault
// differs in all of them. A program whose frames were long enough to be
// clamped has lost scene time and shows the reference's angle seconds later
// (a mean of 1.8 over the picture at a load of two cores' CI, some two and a
// half seconds behind): while nothing is close yet, later pictures are taken
// too, up to KV_ROAD_LATE_SCENE_MS past the time (a machine loaded three times
// over had lost more than eight seconds by the login screen's picture).
constexpr double KV_ROAD_LATE_SCENE_MS = 20000;
// Below this many frames a second the turning scene is shown only at angles
// a quarter second and more apart, each of which differs from the reference
// by more than a line of text: no picture can be close. A picture that is not
// is then left out, said, and the road goes on (load never fails the road);
// on a machine that keeps up, a fault fails it.
constexpr double KV_ROAD_SCENE_FRAMES = 4;

inline Shot KvExpectLikeReferenceAt(KvRoad& road, double ms, const std::string& folder, const char name[],
                                    const char tag[], double mean, double largest) {
    if (std::getenv("KV_WRITE_REFERENCE")) {
        Shot shot = road.ScreenAt(ms);
        KvExpectLikeReference(shot, folder, name, tag, mean, largest);
        return shot;
    }
    const double closeEnough = largest * 0.6;
    Shot         best, ref;
    ShotDistance closest{255, 255};
    double       bestAt = ms;
    for (double at = ms - 750; at <= ms + 750 || (closest.largest > closeEnough && at <= ms + KV_ROAD_LATE_SCENE_MS);
         at += 125) {
        Shot shot = road.ScreenAt(at);
        if (ref.rgb.empty())
            ref = RoadReference(shot, folder, name);
        const ShotDistance d = ShotCompare(ShotHalf(shot), ref);
        if (best.rgb.empty() || d.largest < closest.largest) {
            best    = std::move(shot);
            closest = d;
            bestAt  = at;
        }
    }
    if (bestAt > ms + 750)
        std::printf("[ %s ] %s: the scene's angle came %.0f ms late\n", tag, name, bestAt - ms);
    const KvFrameRate rate = road.LastFrameRate();
    if ((closest.mean > mean || closest.largest > largest) && rate.logged && rate.perSecond < KV_ROAD_SCENE_FRAMES) {
        std::printf("[ %s ] %s: mean %.2f, largest block %.1f at %.1f frames a second (a loaded machine); not compared\n",
                    tag, name, closest.mean, closest.largest, rate.perSecond);
        return best;
    }
    KvExpectLikeReference(best, folder, name, tag, mean, largest);
    return best;
}
