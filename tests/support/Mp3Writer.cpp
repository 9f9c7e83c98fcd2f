/*
 * Makes repeatable test waveforms, encodes them to MP3 with LAME and can put an 11-byte header in
 * front of the result. The steps are separate and pass plain vectors: interleaved samples go from
 * the generator to the encoder, whose channel mode must match their channel count. No state
 * outlives a call, so equal arguments give equal waveforms.
 */
#include "Mp3Writer.h"

#include <lame/lame.h>

#include <cmath>

std::vector<int16_t> Mp3MakeWave(Mp3Wave wave, unsigned sampleRate, unsigned channels,
                                 unsigned samples, uint32_t seed) {
    std::vector<int16_t> pcm(samples * channels);
    uint32_t rng = seed * 2654435761u + 1;
    // The top 16 bits of the generator, moved to -32768..32767. All channels draw from the one
    // sequence, so their noise differs.
    auto noise = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return (int32_t)(rng >> 16) - 32768;
    };
    const double pi = 3.14159265358979323846;
    // Phase is summed step by step, which keeps the sweep continuous while its frequency changes.
    // Two slots allow at most two channels.
    double phase[2] = {0, 0};
    for (unsigned i = 0; i < samples; ++i) {
        double t = (double)i / sampleRate;
        for (unsigned ch = 0; ch < channels; ++ch) {
            double v = 0;
            switch (wave) {
            case Mp3Wave::Sweep: {
                // A rising tone in each channel, the right one a fifth above.
                double f = (200.0 + 3000.0 * t) * (ch ? 1.5 : 1.0);
                phase[ch] += 2 * pi * f / sampleRate;
                v = 12000 * std::sin(phase[ch]) + 3000 * std::sin(3.1 * phase[ch]);
                break;
            }
            case Mp3Wave::Transients: {
                // Quiet tone with loud clicks every 0.1 s: the encoder switches to short blocks.
                phase[ch] += 2 * pi * 440.0 / sampleRate;
                v = 2000 * std::sin(phase[ch]);
                // At 44100 Hz a click starts every 4410 samples and lasts 220, fading by a factor
                // of e every 44.1.
                unsigned period = sampleRate / 10;
                unsigned at = i % period;
                if (at < sampleRate / 200)
                    v += noise() * 0.8 * std::exp(-(double)at / (sampleRate / 1000.0));
                break;
            }
            case Mp3Wave::Noise:
                v = noise() * 0.3;
                break;
            case Mp3Wave::Clipped:
                phase[ch] += 2 * pi * (100.0 + 50 * ch) / sampleRate;
                // Far beyond 16 bits: the clamp below flattens the wave wherever the sine passes
                // about 0.546.
                v = 60000 * std::sin(phase[ch]);
                break;
            case Mp3Wave::Silence:
                v = 0;
                break;
            }
            v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
            pcm[i * channels + ch] = (int16_t)v;
        }
    }
    return pcm;
}

std::vector<uint8_t> Mp3Encode(const std::vector<int16_t>& pcm, const Mp3EncodeParams& params) {
    unsigned channels = params.mode == Mp3ChannelMode::Mono ? 1 : 2;
    lame_t gf = lame_init();
    lame_set_in_samplerate(gf, (int)params.sampleRate);
    // The output rate equals the input rate, so that LAME does not pick another and resample.
    lame_set_out_samplerate(gf, (int)params.sampleRate);
    lame_set_num_channels(gf, (int)channels);
    lame_set_mode(gf, params.mode == Mp3ChannelMode::Mono     ? MONO
                      : params.mode == Mp3ChannelMode::Stereo ? STEREO
                                                              : JOINT_STEREO);
    // A quality of 0 or more selects variable bit rate, and kbps is then ignored.
    if (params.vbrQuality >= 0) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_quality(gf, (float)params.vbrQuality);
    } else {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, (int)params.kbps);
    }
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_write_id3tag_automatic(gf, 0);
    lame_set_quality(gf, 5);
    std::vector<uint8_t> out;
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return out;
    }
    unsigned frames = (unsigned)(pcm.size() / channels);
    // LAME's worst case is 1.25 bytes per frame of samples plus 7200; the rest is headroom. 44100
    // frames give 55125 + 23584 = 78709 bytes.
    std::vector<uint8_t> buf(frames * 5 / 4 + 7200 + 16384);
    int n;
    if (channels == 2)
        n = lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm.data()), (int)frames, buf.data(),
                                           (int)buf.size());
    else
        n = lame_encode_buffer(gf, pcm.data(), nullptr, (int)frames, buf.data(), (int)buf.size());
    if (n > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    // LAME holds back the last samples until flushed; without this the end of the sound would be
    // missing. The buffer can be reused because its bytes are already copied.
    n = lame_encode_flush(gf, buf.data(), (int)buf.size());
    if (n > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    lame_close(gf);
    return out;
}

std::vector<uint8_t> Mp3WithAmpHeader(const std::vector<uint8_t>& mp3, int32_t skip, int32_t pad) {
    std::vector<uint8_t> out = {'A', 'M', 'P'};
    // Shifting as unsigned writes negative values in two's complement, lowest byte first: -2
    // becomes FE FF FF FF.
    for (int32_t v : {skip, pad})
        for (int b = 0; b < 4; ++b)
            out.push_back((uint8_t)((uint32_t)v >> (8 * b)));
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}
