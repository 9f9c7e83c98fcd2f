/*
 * Decodes MP3 data with libmpg123 and measures how far other samples lie from a reference. Both
 * decoding functions take a fresh handle from OpenReference, hand over the whole input in the
 * first call, then call again without input until mpg123 wants more, finishes or fails. One
 * collects floats and rounds them into a growing vector; the other writes 16-bit samples straight
 * into the caller's buffer. The comparison works on plain sample arrays and needs no handle.
 */
#include "Mp3Reference.h"

#include <mpg123.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

mpg123_handle* OpenReference(int encoding) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return nullptr;
    // Every frame as decoded: no gapless trimming, no resampling, no messages.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Drops the default formats first, so that only the requested encoding remains on offer.
    mpg123_format_none(mh);
    static const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (long rate : rates)
        mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, encoding);
    if (mpg123_open_feed(mh) != MPG123_OK) {
        mpg123_delete(mh);
        return nullptr;
    }
    return mh;
}

}  // namespace

Mp3RefResult Mp3RefDecode(const std::vector<uint8_t>& file) {
    Mp3RefResult result;
    mpg123_handle* mh = OpenReference(MPG123_ENC_FLOAT_32);
    if (!mh)
        return result;
    std::vector<float> out(1 << 16);
    size_t done = 0;
    int rc = mpg123_decode(mh, file.data(), file.size(), (unsigned char*)out.data(),
                           out.size() * sizeof(float), &done);
    for (;;) {
        if (rc == MPG123_NEW_FORMAT) {
            long rate;
            int channels, enc;
            mpg123_getformat(mh, &rate, &channels, &enc);
            result.sampleRate = (unsigned)rate;
            result.channels = (unsigned)channels;
        }
        for (size_t i = 0; i < done / sizeof(float); ++i) {
            // Full scale 1.0 becomes 32768, one past the int16_t range, so the clip must come
            // before the cast.
            double v = std::nearbyint(out[i] * 32768.0);
            v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
            result.pcm.push_back((int16_t)v);
        }
        if (rc == MPG123_ERR || rc == MPG123_NEED_MORE || (rc == MPG123_DONE))
            break;
        rc = mpg123_decode(mh, nullptr, 0, (unsigned char*)out.data(), out.size() * sizeof(float), &done);
    }
    // Wanting more input is the normal end of a fed stream, so it counts as success.
    result.ok = rc != MPG123_ERR;
    mpg123_delete(mh);
    return result;
}

// Counts samples over all channels, not frames, and keeps what was decoded before an error.
size_t Mp3RefDecode16(const uint8_t* data, size_t bytes, int16_t* out, size_t maxSamples) {
    mpg123_handle* mh = OpenReference(MPG123_ENC_SIGNED_16);
    if (!mh)
        return 0;
    size_t total = 0, done = 0;
    int rc = mpg123_decode(mh, data, bytes, (unsigned char*)out, maxSamples * 2, &done);
    for (;;) {
        total += done / 2;
        if (rc == MPG123_ERR || rc == MPG123_NEED_MORE || rc == MPG123_DONE || total >= maxSamples)
            break;
        rc = mpg123_decode(mh, nullptr, 0, (unsigned char*)(out + total), (maxSamples - total) * 2, &done);
    }
    mpg123_delete(mh);
    return total;
}

Mp3Compare Mp3ComparePcm(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref) {
    Mp3Compare c;
    double sig = 0, noise = 0;
    size_t n = ours.size() < ref.size() ? ours.size() : ref.size();
    for (size_t i = 0; i < n; ++i) {
        double d = (double)ours[i] - ref[i];
        sig += (double)ref[i] * ref[i];
        noise += d * d;
        int ad = std::abs((int)ours[i] - ref[i]);
        if (ad > c.maxDiff)
            c.maxDiff = ad;
    }
    // Equal samples would divide by zero, so they score 200. A lone 999 against 1000 gives 10 *
    // log10(1000000 / 1) = 60 dB.
    c.snrDb = noise == 0 ? 200.0 : 10.0 * std::log10(sig / noise);
    return c;
}
