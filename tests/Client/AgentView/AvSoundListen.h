// Agent sounds as a listener hears them: OpenAL Soft's loopback device mixes
// when asked, and what it renders is measured in 10 ms windows. A window
// louder than kShLoud counts as heard; the first and last heard windows give
// the length of what played, the two ears' RMS where it stood.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/Sound.h"
#include "support/SoundRig.h"

namespace {

constexpr uint32_t kShRate      = 44100;  // the loopback device's mix
constexpr uint32_t kShFrameMs   = 100;
constexpr uint32_t kShWindow    = kShRate / 100;  // 10 ms
constexpr double   kShLoud      = 30.0;           // RMS of a window that counts as heard
// How much longer than its file the set's sweep is heard, the middle of two
// windows: at full gain (the default reach, within its reference distance)
// the codec's quiet tail after the file's last frame stays above kShLoud
// for two or three windows (measured: 20 to 30 ms); at a reach scaled by 1,
// 28 dB quieter, it is gone within the last window (5).
constexpr double   kShTailMs    = 25.0;

inline void ShStartOpenAL() {
    SoundSetDeviceSetting(SND_DEVICE_OPENAL);
    SoundLoadCategories(nullptr);
    SoundInit(1);
}

struct ShHeard {
    double   left = 0, right = 0;  // RMS over what was rendered
    uint32_t firstMs = 0, lastMs = 0;
    bool     any = false;
    std::vector<uint32_t> onsetsMs;  // heard windows that follow a silent one
    uint32_t Ms() const { return any ? lastMs - firstMs + 10 : 0; }
};

// What the mixer renders over ms, the engine ticking before each share (of
// frameMs, a multiple of 10); `tick` runs before each share too.
template <typename Tick>
ShHeard ShListen(SoundRig& sound, uint32_t ms, uint32_t frameMs, Tick tick) {
    ShHeard              h;
    const uint32_t       frame = kShRate * frameMs / 1000;
    std::vector<int16_t> pcm(2 * frame);
    double               l2 = 0, r2 = 0;
    uint32_t             n = 0;
    bool                 was = false;
    for (uint32_t t = 0; t < ms; t += frameMs) {
        tick(t);
        sound.Frame(frameMs);
        if (!OpenALTestRender(pcm.data(), frame)) {
            ADD_FAILURE() << "the device is no loopback device";
            break;
        }
        for (uint32_t w = 0; w < frame / kShWindow; ++w) {
            double e = 0;
            for (uint32_t i = w * kShWindow; i < (w + 1) * kShWindow; ++i) {
                const double l = pcm[2 * i], r = pcm[2 * i + 1];
                l2 += l * l;
                r2 += r * r;
                e += l * l + r * r;
                ++n;
            }
            const bool loud = std::sqrt(e / (2.0 * kShWindow)) > kShLoud;
            if (loud) {
                const uint32_t at = t + w * 10;
                if (!h.any)
                    h.firstMs = at;
                if (!was)
                    h.onsetsMs.push_back(at);
                h.lastMs = at;
                h.any    = true;
            }
            was = loud;
        }
    }
    h.left  = n ? std::sqrt(l2 / n) : 0;
    h.right = n ? std::sqrt(r2 / n) : 0;
    return h;
}

inline ShHeard ShListen(SoundRig& sound, uint32_t ms, uint32_t frameMs = kShFrameMs) {
    return ShListen(sound, ms, frameMs, [](uint32_t) {});
}

// How much louder the ear that faces a sound at x (> 0: the right) is, in dB.
inline double ShFacingEarDb(const ShHeard& h, float x) {
    return 20 * std::log10(x > 0 ? h.right / h.left : h.left / h.right);
}

}  // namespace
