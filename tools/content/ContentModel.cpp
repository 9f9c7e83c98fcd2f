/*
 * Serialises a ContentModelFile into a chunked model file and builds the sample models that go
 * through it. ContentModelWrite fills one buffer per chunk from the geometry, skeleton and list
 * writers; these derive their flag words from which members are filled, so flags and data stay in
 * step. The sample builders reset or adjust a ContentModelFile: ContentModelScene starts from
 * ContentModelFigure, ContentModelCover from the scene's prop, and ContentModelCoverLarge from
 * ContentModelCover, each overriding what came before, so their calls and assignments must keep
 * their order. ContentWriteModel picks a builder by its argument and writes the result.
 */
#include "content/ContentModel.h"

#include <bit>
#include <cmath>

#include "Base/Rtl/File.h"
#include "content/Content.h"
#include "content/ContentModelSide.h"
#include "content/ContentSight.h"
#include "content/ContentPlain.h"

namespace {

constexpr uint32_t VERSION = 38;

void PutU16String(ContentBytes* out, const std::u16string& s) {
    for (char16_t c : s)
        ContentPut16(out, uint16_t(c));
    ContentPut16(out, 0);
}

void PutVec3(ContentBytes* out, const std::array<float, 3>& v) {
    for (float f : v)
        ContentPutF32(out, f);
}

// Run lengths and whole parts of one coordinate component over all sets.
void Runs(const std::vector<int16_t>& wholes, uint32_t shortfall, std::vector<uint16_t>* lengths,
          std::vector<int16_t>* values) {
    for (size_t i = 0; i < wholes.size(); ++i) {
        // A run also ends at 0xFFFF, the most its 16-bit length can hold; the next equal value
        // then starts a new run. The wholes 0, 0, 0, 1 give the lengths 3, 1 and the values 0, 1.
        if (!values->empty() && values->back() == wholes[i] && lengths->back() < 0xFFFF) {
            ++lengths->back();
            continue;
        }
        lengths->push_back(1);
        values->push_back(wholes[i]);
    }
    // A shortfall makes the runs cover fewer coordinates than are written. It is taken from the
    // last run alone, and a last run no longer than the shortfall is dropped whole: the lengths 3,
    // 1 with a shortfall of 1 become just 3.
    if (shortfall && !lengths->empty() && lengths->back() > shortfall)
        lengths->back() = uint16_t(lengths->back() - shortfall);
    else if (shortfall && !lengths->empty()) {
        lengths->pop_back();
        values->pop_back();
    }
}

// A count too large for its data (a malformed variant) is written with the
// keys of a small track behind it.
void PutKeyedTrack(ContentBytes* out, uint32_t key, uint32_t keys, uint32_t valueBytes) {
    ContentPut32(out, key);
    ContentPut32(out, keys);
    // The count has already gone out as given; only the data is cut down. Counts below 64 get all
    // their keys, larger ones just two, so a huge count does not produce a huge file.
    keys = keys < 64 ? keys : 2;
    for (uint32_t k = 0; k < keys; ++k)
        ContentPut32(out, 1000 * k);
    for (uint32_t k = 0; k < keys * valueBytes; ++k)
        ContentPut8(out, uint8_t(k));
}

}  // namespace

// Each time is stored as its difference from the value that the last two, taken as evenly spaced,
// predict. The first byte holds six bits, 0x40 for a difference of zero or more and 0x80 if more
// follows; then come up to three 7-bit groups and a last byte for the rest. The times 0, 5000,
// 10000, 20000 become 40, C8 4E, 40, C8 4E: 10000 is predicted exactly, and 20000 is 5000 past the
// predicted 15000.
void ContentModelPutTimes(ContentBytes* out, const std::vector<uint32_t>& times) {
    int64_t last1 = 0, last2 = 0;
    for (uint32_t d : times) {
        // Worked out in 64 bits, because twice the last time can pass the 32-bit range and the
        // difference can be negative.
        int64_t  diff = int64_t(d) - (2 * last1 - last2);
        bool     add  = diff >= 0;
        uint64_t c    = uint64_t(add ? diff : -diff) & 0xFFFFFFFFu;
        uint8_t  first = uint8_t((c & 0x3F) | (add ? 0x40 : 0));
        c >>= 6;
        if (!c) {
            ContentPut8(out, first);
        } else {
            ContentPut8(out, first | 0x80);
            for (int level = 0; level < 3 && c; ++level) {
                uint8_t b = uint8_t(c & 0x7F);
                c >>= 7;
                ContentPut8(out, c ? b | 0x80 : b);
            }
            if (c)
                ContentPut8(out, uint8_t(c));
        }
        last2 = last1;
        last1 = d;
    }
}

// Stores the shorter way round the 16-bit circle from previous to value. Here 0x40 marks a
// subtraction, the opposite of its sense in ContentModelPutTimes. From 32767 to 40000 the step is
// 7233, written 81 71; from 0x0010 to 0xFFF0 it is 0x20 downwards, written as the one byte 60. The
// largest step, 0x8000, still fits three bytes.
void ContentModelPutAngle(ContentBytes* out, uint16_t previous, uint16_t value) {
    uint16_t diff     = uint16_t(value - previous);
    bool     subtract = diff > 0x7FFF;
    uint32_t m        = subtract ? uint32_t(0x10000 - diff) : diff;
    uint8_t  first    = uint8_t((m & 0x3F) | (subtract ? 0x40 : 0));
    if (m < 0x40) {
        ContentPut8(out, first);
    } else if (m < 0x2000) {
        ContentPut8(out, first | 0x80);
        ContentPut8(out, uint8_t(m >> 6));
    } else {
        ContentPut8(out, first | 0x80);
        ContentPut8(out, uint8_t(((m >> 6) & 0x7F) | 0x80));
        ContentPut8(out, uint8_t(m >> 13));
    }
}

// x takes 16 bits and y 15, each mapped from -1..1; the top bit of b holds the sign of z. The size
// of z is not stored, so it can only be recovered for a unit normal. The normal (0, 0, 1) gives a
// = 32768 and b = 16384.
void ContentModelPackNormal(const std::array<float, 3>& n, uint16_t* a, uint16_t* b) {
    auto clamp = [](float x) { return x < -1 ? -1.0f : (x > 1 ? 1.0f : x); };
    *a = uint16_t(std::lround((clamp(n[0]) + 1) * 0.5f * 65535));
    *b = uint16_t(std::lround((clamp(n[1]) + 1) * 0.5f * 32767)) | (n[2] < 0 ? 0x8000 : 0);
}

// The counts come first and the arrays follow in a fixed order without counts of their own, apart
// from the two run lists. So each coordinate set needs one entry per position, and transformCounts
// one per group: the header gives only the number of groups and the total of transforms.
void ContentModelWriteGeoset(const ContentModelGeoset& g, ContentBytes* out) {
    uint32_t V = uint32_t(g.positions.size()), U = uint32_t(g.coords.size());
    ContentPut32(out, g.flags);
    ContentPut32(out, g.material);
    ContentPut32(out, uint32_t(g.indices.size()));
    ContentPut32(out, V);
    ContentPut32(out, U);
    ContentPut32(out, uint32_t(g.groupSizes.size()));
    ContentPut32(out, uint32_t(g.transforms.size()));
    ContentPut32(out, uint32_t(g.seams.size()));
    for (uint16_t i : g.indices)
        ContentPut16(out, i);
    for (const auto& p : g.positions)
        PutVec3(out, p);
    for (uint32_t v = 0; v < V; ++v) {
        uint16_t a, b;
        // A geoset with fewer normals than positions gets +z for the rest, since the file holds
        // one normal per vertex.
        ContentModelPackNormal(v < g.normals.size() ? g.normals[v] : std::array<float, 3>{0, 0, 1}, &a, &b);
        ContentPut16(out, a);
        ContentPut16(out, b);
    }
    std::vector<int16_t> wholeU, wholeV;
    for (const auto& set : g.coords) {
        for (const auto& c : set) {
            // floor and not truncation, so that the fraction written below stays at 0 or above:
            // -0.25 becomes the whole part -1 and the fraction 0.75. The whole part has to fit 16
            // signed bits.
            wholeU.push_back(int16_t(std::floor(c[0])));
            wholeV.push_back(int16_t(std::floor(c[1])));
        }
    }
    std::vector<uint16_t> lenU, lenV;
    std::vector<int16_t>  valU, valV;
    // The runs go over all sets as one sequence, so a run may cross from one set into the next.
    // Only the u runs take the shortfall; the v runs are always complete.
    Runs(wholeU, g.runShortfall, &lenU, &valU);
    Runs(wholeV, 0, &lenV, &valV);
    ContentPut16(out, uint16_t(lenU.size()));
    ContentPut16(out, uint16_t(lenV.size()));
    for (uint16_t l : lenU)
        ContentPut16(out, l);
    for (uint16_t l : lenV)
        ContentPut16(out, l);
    for (int16_t w : valU)
        ContentPut16(out, uint16_t(w));
    for (int16_t w : valV)
        ContentPut16(out, uint16_t(w));
    for (const auto& set : g.coords) {
        for (const auto& c : set) {
            // The fraction is scaled by 65535, so 0.75 is written as 49151, while a coordinate of
            // exactly 1 has the whole part 1 and the fraction 0.
            ContentPut16(out, uint16_t(std::lround((c[0] - std::floor(c[0])) * 65535)));
            ContentPut16(out, uint16_t(std::lround((c[1] - std::floor(c[1])) * 65535)));
        }
    }
    for (uint16_t s : g.groupSizes)
        ContentPut16(out, s);
    for (uint8_t c : g.transformCounts)
        ContentPut8(out, c);
    for (uint8_t t : g.transforms)
        ContentPut8(out, t);
    for (const auto& s : g.seams) {
        for (uint32_t w : s)
            ContentPut32(out, w);
    }
}

// Counts and settings first, then the arrays. Several counts are narrow: positions, locked
// vertices and weights have 16 bits and attachments 8, so larger lists would be cut in the header
// but not in the data behind it.
void ContentModelWriteCloth(const ContentModelCloth& c, ContentBytes* out) {
    uint32_t V = uint32_t(c.positions.size());
    ContentPut32(out, uint32_t(c.groupCounts.size()));
    ContentPut32(out, uint32_t(c.groupTransforms.size()));
    ContentPut32(out, c.material);
    ContentPut8(out, c.flags);
    ContentPutF32(out, 0.5f);
    ContentPut8(out, 3);
    ContentPut8(out, c.bend);
    ContentPut8(out, c.sets);
    ContentPut16(out, uint16_t(V));
    ContentPut32(out, uint32_t(c.indices.size()));
    ContentPut16(out, c.lockCount);
    ContentPut8(out, uint8_t(c.attachments.size()));
    ContentPut16(out, uint16_t(c.weights.size()));
    for (uint32_t g : c.groupCounts)
        ContentPut32(out, g);
    for (uint32_t t : c.groupTransforms)
        ContentPut32(out, t);
    // No count is written for these floats. ContentModelBanner supplies one per locked vertex, and
    // a list of another length would shift all that follows.
    for (float f : c.floats)
        ContentPutF32(out, f);
    for (uint32_t v = 0; v < V; ++v) {
        PutVec3(out, c.positions[v]);
        // A vertex has one pair of coordinates in ContentModelCloth, repeated here for each set;
        // vertices past the end of coords get 0, 0.
        for (uint32_t s = 0; s < c.sets; ++s) {
            std::array<float, 2> uv = v < c.coords.size() ? c.coords[v] : std::array<float, 2>{0, 0};
            ContentPutF32(out, uv[0]);
            ContentPutF32(out, uv[1]);
        }
    }
    for (uint16_t i : c.indices)
        ContentPut16(out, i);
    for (const auto& a : c.attachments) {
        for (uint32_t w : a)
            ContentPut32(out, w);
    }
    for (const auto& w : c.weights) {
        ContentPut16(out, w.first);
        ContentPut8(out, w.second);
    }
}

void ContentModelWriteGeometry(const ContentModelGeometry& g, ContentBytes* out) {
    // Bits already in blockFlags are kept, so a caller can ask for a block that has no content;
    // with 0x8 and no geosets, for instance, the geoset block is just a count of 0.
    uint32_t flags = g.blockFlags;
    if (!g.geosets.empty())
        flags |= 0x8;
    if (!g.cloths.empty())
        flags |= 0x20;
    if (g.lightning[0] || g.lightning[1] || g.lightning[2])
        flags |= 0x80;
    if (g.clouds)
        flags |= 0x4;
    ContentPut32(out, VERSION);
    ContentPut32(out, 0);
    ContentPut32(out, flags);
    ContentPut32(out, g.modelSig);
    ContentPut32(out, g.visSig);
    ContentPut32(out, 0);
    // The header carries totals over all binary materials, so they are summed before anything of
    // those materials is written.
    uint32_t refs = 0, consts = 0, bindings = 0;
    bool     refSlots = false;
    for (const ContentExpBinary& m : g.binary) {
        refs += uint32_t(m.texRefs.size());
        consts += uint32_t(m.consts.size());
        bindings += uint32_t(m.bindings.size());
        for (const ContentExpTexRef& r : m.texRefs)
            refSlots = refSlots || r.blitSlot;
    }
    // One decision for three places: the header word, the slot byte per layered material and the
    // binary materials' own references. If they disagreed, a reader would lose its place, so a
    // slot in any single reference turns the slots on for all.
    const bool slots = g.blitSlot || refSlots;
    ContentPut8(out, g.layered);
    ContentPut8(out, uint8_t(g.binary.size()));
    ContentPut16(out, uint16_t(consts));
    ContentPut8(out, g.layered);   // one stage per layered material
    ContentPut8(out, uint8_t(refs));
    ContentPut16(out, uint16_t(bindings));
    ContentPut32(out, slots ? 1 : 0);  // blit slots
    ContentPut32(out, g.classFlags);
    ContentPutF32(out, g.reduce1);
    ContentPutF32(out, g.reduce2);
    for (uint32_t i = 0; i < g.layered; ++i) {
        ContentPut8(out, g.mtlFlags);
        ContentPut8(out, 1);
        ContentPut32(out, 0);
        ContentPut8(out, 0);
        ContentPut8(out, 1);
    }
    // From here the layered materials are written field by field, not material by material: all
    // stage flags, then the next field for all, and so on.
    for (uint32_t i = 0; i < g.layered; ++i)
        ContentPut16(out, g.stageFlags);
    for (uint32_t i = 0; i < g.layered; ++i)
        ContentPut8(out, 0);
    for (uint32_t i = 0; i < g.layered; ++i)
        ContentPut32(out, 0);
    for (uint32_t i = 0; i < g.layered; ++i)
        ContentPut8(out, g.stageOp);
    for (uint32_t i = 0; i < g.layered; ++i)
        ContentPut8(out, uint8_t(i));
    for (uint32_t i = 0; slots && i < g.layered; ++i)
        ContentPut8(out, g.blitSlot);
    ContentExpWriteBinary(g.binary, slots, out);
    if (flags & 0x20) {
        // The cloth block starts with its size in bytes, so the cloths are written to a buffer of
        // their own first.
        ContentBytes cloth;
        for (const ContentModelCloth& c : g.cloths)
            ContentModelWriteCloth(c, &cloth);
        ContentPut32(out, uint32_t(cloth.size()));
        ContentPut32(out, uint32_t(g.cloths.size()));
        ContentPutBytes(out, cloth.data(), cloth.size());
    }
    if (flags & 0x80) {
        for (uint32_t n : g.lightning)
            ContentPut32(out, n);
        // The sum is in 64 bits so that large counts do not wrap it. Counts of 1, 2 and 3 need 48
        // + 48 + 48 = 144 bytes. From 1 MiB on only the counts are written, which leaves a
        // malformed file small.
        uint64_t bytes = 48ull * g.lightning[0] + 24ull * g.lightning[1] + 16ull * g.lightning[2];
        if (bytes < (1u << 20))
            ContentPutZeros(out, size_t(bytes));
    }
    if (flags & 0x8) {
        ContentPut32(out, uint32_t(g.geosets.size()));
        for (const ContentModelGeoset& s : g.geosets)
            ContentModelWriteGeoset(s, out);
    }
    if (flags & 0x4) {
        // The size word covers what follows the three counts. One cloud gives x = 1, y = 2 and z =
        // 1, so 88 + 160 + 24 = 272; the 24 bytes are the 16 zeros, the float and the word at the
        // end.
        uint32_t x = g.clouds, y = 2 * g.clouds, z = 1;
        ContentPut32(out, 88 * x + 80 * y + 24 * z);
        ContentPut32(out, x);
        ContentPut32(out, y);
        ContentPut32(out, z);
        for (uint32_t i = 0; i < x; ++i) {
            ContentBytes cloud(88, 0);
            ContentPatch32(&cloud, 4, 0xFFFFFFFF);
            ContentPatch32(&cloud, 80, 2);
            ContentPutBytes(out, cloud.data(), cloud.size());
        }
        for (uint32_t i = 0; i < y; ++i) {
            ContentBytes emitter(80, 0);
            // Counts down over the emitters, so two of them get 2 and 1.
            emitter[16] = uint8_t(y - i);
            ContentPutBytes(out, emitter.data(), emitter.size());
        }
        ContentPutZeros(out, 16 * size_t(z));
        for (uint32_t i = 0; i < z; ++i)
            ContentPutF32(out, 0.25f);
        for (uint32_t i = 0; i < z; ++i)
            ContentPut32(out, 1);
    }
}

// The flag word has to be complete before the header goes out, so it is worked out from the
// members first and the same bits then choose the blocks. Cylinders and sequences have no bit:
// their counts stand in the header, and their entries are written in any case. The blocks follow
// in the order of the code below, which is not that of the bits.
void ContentModelWriteSkeleton(const ContentModelSkeleton& s, ContentBytes* out) {
    uint32_t flags = 0;
    flags |= s.attachments.empty() ? 0 : 0x8;
    flags |= s.bones.empty() ? 0 : 0x10;
    flags |= s.markerTimes.empty() ? 0 : 0x100;
    // Any of the three sound members is enough for the block, so a model may have sound points
    // without sounds.
    flags |= s.sounds.empty() && !s.soundPaths && s.soundPoints.empty() ? 0 : 0x200;
    flags |= s.texAnims ? 0x20 : 0;
    flags |= s.list3Keys.empty() ? 0 : 0x1000;
    flags |= s.spawns.empty() ? 0 : 0x8000;
    flags |= s.composite ? 0x1 : 0;
    ContentPut32(out, VERSION);
    ContentPut32(out, 0);
    ContentPut32(out, flags);
    ContentPut32(out, s.modelSig);
    ContentPut32(out, s.visSig);
    ContentPut32(out, uint32_t(s.cylinders.size()));
    ContentPut32(out, uint32_t(s.sequences.size()));
    ContentPut32(out, s.classFlags);
    ContentPutF32(out, 0);
    ContentPut32(out, 0);
    ContentPutF32(out, 0);
    for (const auto& c : s.cylinders) {
        // The first element is kept as a float in the array but written as an integer; it must not
        // be negative.
        ContentPut32(out, uint32_t(c[0]));
        ContentPutF32(out, c[1]);
        ContentPutF32(out, c[2]);
        ContentPutF32(out, c[3]);
    }
    if (flags & 0x8) {
        ContentPut32(out, uint32_t(s.attachments.size()));
        for (const auto& a : s.attachments) {
            for (uint32_t w : a)
                ContentPut32(out, w);
        }
    }
    if (flags & 0x10) {
        ContentPut32(out, uint32_t(s.bones.size()));
        ContentPut32(out, s.boneChunkFlags);
        // Only the counts of the times are written, so positions, rotCodes and scales must each be
        // as long as their times. A track's packed times come whole before its values.
        for (const ContentModelBone& b : s.bones) {
            PutVec3(out, b.pivot);
            ContentPut32(out, b.flags);
            ContentPut16(out, uint16_t(b.posTimes.size()));
            ContentPut16(out, uint16_t(b.rotTimes.size()));
            ContentPut16(out, uint16_t(b.scaleTimes.size()));
            ContentModelPutTimes(out, b.posTimes);
            for (const auto& p : b.positions)
                PutVec3(out, p);
            ContentModelPutTimes(out, b.rotTimes);
            // Starts again from zero for each bone, so a first code of 32767 is written as a step
            // of 32767, in the three bytes BF FF 03. Later codes are steps from the code before on
            // the same axis.
            std::array<uint16_t, 3> previous{0, 0, 0};
            for (const auto& codes : b.rotCodes) {
                for (int k = 0; k < 3; ++k)
                    ContentModelPutAngle(out, previous[k], codes[k]);
                previous = codes;
            }
            ContentModelPutTimes(out, b.scaleTimes);
            for (const auto& v : b.scales)
                PutVec3(out, v);
        }
    }
    if (flags & 0x100) {
        ContentPut32(out, uint32_t(s.markerTimes.size()));
        for (uint32_t t : s.markerTimes)
            ContentPut32(out, t);
        // All times come before all codes; a marker without a code gets 0.
        for (size_t i = 0; i < s.markerTimes.size(); ++i)
            ContentPut8(out, i < s.markerCodes.size() ? s.markerCodes[i] : 0);
    }
    for (const ContentModelSequence& q : s.sequences) {
        ContentPut32(out, q.id);
        ContentPut32(out, q.start);
        ContentPut32(out, q.end);
        ContentPut8(out, q.firstMarker);
        ContentPut8(out, q.endMarker);
        ContentPut32(out, q.loopStart);
        ContentPutF32(out, q.value);
    }
    if (flags & 0x200) {
        // Bit 0x10000 shares the word with the count and tells that the offsets below take two
        // bytes and not one, so the count must stay below 0x10000.
        ContentPut32(out, uint32_t(s.sounds.size()) | (s.wideSounds ? 0x10000 : 0));
        // Given sound points win over soundPaths. With soundPaths alone, placeholder points are
        // written, three floats each counting up from 0: one path gives 0, 1, 2.
        ContentPut32(out, s.soundPoints.empty() ? s.soundPaths : uint32_t(s.soundPoints.size()));
        for (const ContentModelSound& e : s.sounds) {
            ContentPut32(out, uint32_t(e.time));
            ContentPut32(out, e.sequenceId);
            if (s.wideSounds)
                ContentPut16(out, e.offset);
            else
                ContentPut8(out, e.offset);
            ContentPut8(out, e.path);
            ContentPutF32(out, e.volume);
            for (int16_t p : e.pos)
                ContentPut16(out, uint16_t(p));
        }
        if (s.soundPoints.empty()) {
            for (uint32_t i = 0; i < 3 * s.soundPaths; ++i)
                ContentPutF32(out, float(i));
        }
        for (const auto& point : s.soundPoints)
            for (uint32_t word : point)
                ContentPut32(out, word);
    }
    if (flags & 0x20) {
        ContentPut32(out, s.texAnims);
        ContentPut32(out, 7);
        for (uint32_t i = 0; i < s.texAnims; ++i) {
            // Each entry is made up here from its index: five words, two key counts of 2, then two
            // tracks with their times and values, 78 bytes in all. The times 0 and 5000 pack into
            // three bytes.
            for (uint32_t w = 0; w < 5; ++w)
                ContentPut32(out, i + w);
            ContentPut16(out, 2);
            ContentPut16(out, 2);
            for (int track = 0; track < 2; ++track) {
                ContentModelPutTimes(out, {0, 5000});
                PutVec3(out, {0, 0, 0});
                PutVec3(out, {0.5f, 0.25f, 0});
            }
        }
    }
    if (flags & 0x1000) {
        ContentPut32(out, uint32_t(s.list3Keys.size()));
        // Tracks are numbered from 1, and list3Keys gives just the number of keys; PutKeyedTrack
        // makes up their times and values, 16 bytes to a key.
        for (size_t i = 0; i < s.list3Keys.size(); ++i)
            PutKeyedTrack(out, uint32_t(i + 1), s.list3Keys[i], 16);
    }
    if (flags & 0x8000) {
        ContentPut32(out, uint32_t(s.spawns.size()));
        // Three columns, not records: all the words, then all the first bytes, then all the second
        // bytes.
        for (const auto& e : s.spawns)
            ContentPut32(out, e[0]);
        for (const auto& e : s.spawns)
            ContentPut8(out, uint8_t(e[1]));
        for (const auto& e : s.spawns)
            ContentPut8(out, uint8_t(e[2]));
    }
}

void ContentModelWriteNames(const std::vector<std::u16string>& names, ContentBytes* out) {
    ContentPut32(out, 1);
    ContentPut32(out, uint32_t(names.size()));
    for (const std::u16string& n : names)
        PutU16String(out, n);
}

// Each step fills the shared buffer and then calls put, which writes it as a chunk and empties it.
// Leaving out a put would join two chunks' data under the later id. An empty buffer writes
// nothing, so an absent part leaves no chunk.
void ContentModelWrite(const ContentModelFile& file, ContentBytes* out) {
    ContentRiffBegin(out, file.type);
    ContentBytes chunk;
    auto         put = [&](uint32_t id) {
        if (!chunk.empty())
            ContentRiffChunk(out, id, chunk);
        chunk.clear();
    };
    if (file.hasGeometry)
        ContentModelWriteGeometry(file.geometry, &chunk);
    put(3000);
    if (file.hasSkeleton)
        ContentModelWriteSkeleton(file.skeleton, &chunk);
    put(3001);
    if (!file.pathRecords.empty()) {
        ContentSideWriteRecords(file.pathRecords, &chunk);
    } else if (file.collisionRecords) {
        // One path along +x, its last point ending it.
        std::vector<ContentSideRecord> path(file.collisionRecords);
        // Points lie 50 apart: two records give x = 0 and x = 50, the second with the end flag.
        // Explicit pathRecords replace this generated path.
        for (uint32_t i = 0; i < file.collisionRecords; ++i)
            path[i] = {uint8_t(i + 1 == file.collisionRecords ? CONTENT_SIDE_END : 0), 0, 50.0f * float(i), 0, 0};
        ContentSideWriteRecords(path, &chunk);
    }
    put(3002);
    const struct {
        uint32_t                           id;
        const std::vector<std::u16string>* names;
    } lists[] = {{3003, &file.textures}, {3004, &file.sounds}, {3005, &file.animFiles},
                 {3008, &file.materials}, {3009, &file.spawnModels}};
    for (const auto& l : lists) {
        if (!l.names->empty())
            ContentModelWriteNames(*l.names, &chunk);
        put(l.id);
    }
    if (!file.cameraPaths.empty()) {
        ContentPut32(&chunk, 1);
        ContentPut32(&chunk, uint32_t(file.cameraPaths.size()));
        for (const ContentModelCameraPath& c : file.cameraPaths) {
            // A 48-byte head with the id at 0, the first value or 1 at 32, the number of times at
            // 36 and of values at 44. No count is written for the positions, so there must be one
            // per time.
            ContentBytes head(48, 0);
            ContentPatch32(&head, 0, c.id);
            ContentPatch32(&head, 32, std::bit_cast<uint32_t>(c.values.empty() ? 1.0f : c.values[0]));
            ContentPatch32(&head, 36, uint32_t(c.times.size()));
            ContentPatch32(&head, 44, uint32_t(c.values.size()));
            ContentPutBytes(&chunk, head.data(), head.size());
            for (float t : c.times)
                ContentPutF32(&chunk, t);
            for (const auto& p : c.positions)
                PutVec3(&chunk, p);
            // The times are written a second time for the value track, so values must be empty or
            // as long as times.
            for (float t : c.times)
                if (!c.values.empty())
                    ContentPutF32(&chunk, t);
            for (float v : c.values)
                ContentPutF32(&chunk, v);
        }
    } else if (file.cameras) {
        ContentPut32(&chunk, 1);
        ContentPut32(&chunk, file.cameras);
        // Generated cameras take the ids 100, 101 and so on, each with two keys at 0 and 1 that
        // move it 10 along y, and no values.
        for (uint32_t i = 0; i < file.cameras; ++i) {
            ContentBytes head(48, 0);
            ContentPatch32(&head, 0, 100 + i);
            ContentPatch32(&head, 36, 2);
            ContentPutBytes(&chunk, head.data(), head.size());
            ContentPutF32(&chunk, 0);
            ContentPutF32(&chunk, 1);
            PutVec3(&chunk, {0, 0, 0});
            PutVec3(&chunk, {0, 10, 0});
        }
    }
    put(3006);
    if (!file.planeGroups.empty()) {
        ContentSideWriteGroups(file.planeGroups, &chunk);
    } else if (file.collisionGroups) {
        // Nested cubes of the group types in turn.
        std::vector<ContentSideGroup> groups;
        // The kinds run 0 to 4 and start over, while the sizes grow by 20, so that each cube
        // encloses the one before.
        for (uint32_t i = 0; i < file.collisionGroups; ++i)
            groups.push_back(ContentSideCube(i % 5, 20.0f * float(i + 1)));
        ContentSideWriteGroups(groups, &chunk);
    }
    put(3007);
    if (file.type == 5) {
        // Both chunks are copies of ready-made images; an empty picture or mask leaves its chunk
        // out.
        chunk = file.picture;
        put(4003);
        chunk = file.mask;
        put(4010);
    }
}

// Replaces the geoset's positions, normals, indices, coordinates and seams but leaves the groups
// and transforms to the caller, whose group sizes have to add up to rings * (segments + 1). rings
// must be at least 2, since the heights divide by rings - 1, and the vertices must stay within
// 16-bit indices. Nine rings of eight segments make 81 vertices and 384 indices.
void ContentModelTube(uint32_t rings, uint32_t segments, float radius, float height,
                      ContentModelGeoset* g) {
    const float pi = 3.14159265f;
    g->positions.clear();
    g->normals.clear();
    g->indices.clear();
    g->coords.assign(1, {});
    g->seams.clear();
    uint32_t columns = segments + 1;  // the last column repeats the first with u = 1
    for (uint32_t r = 0; r < rings; ++r) {
        float y = height * float(r) / float(rings - 1);
        // A waist and shoulders, so that no ring is a plain copy of the next.
        float w = radius * (1.0f + 0.3f * std::sin(2 * pi * float(r) / float(rings - 1)));
        for (uint32_t s = 0; s < columns; ++s) {
            // The remainder gives the last column the very same angle as the first, so their
            // positions match exactly and no gap opens along the seam.
            float a = 2 * pi * float(s % segments) / float(segments);
            g->positions.push_back({w * std::cos(a), y, w * std::sin(a)});
            g->normals.push_back({std::cos(a), 0, std::sin(a)});
            g->coords[0].push_back({float(s) / float(segments), float(r) / float(rings - 1)});
        }
        // Each ring records its first and last column, the two vertices that share a place and
        // differ only in u.
        g->seams.push_back({r * columns, 1, 2});
        g->seams.push_back({r * columns + segments, 1, 2});
    }
    for (uint32_t r = 0; r + 1 < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            // a and b lie side by side on one ring, c and d above them on the next; the two
            // triangles share the edge from b to c.
            uint16_t a = uint16_t(r * columns + s), b = uint16_t(a + 1), c = uint16_t(a + columns),
                     d = uint16_t(c + 1);
            g->indices.insert(g->indices.end(), {a, c, b, b, c, d});
        }
    }
}

// Fills a model that has nearly every kind of data, on two bones. It resets the file first, so
// anything a caller wants to keep or change has to be set afterwards, as ContentModelScene does.
void ContentModelFigure(ContentModelFile* file, const std::u16string& animFile) {
    *file = ContentModelFile{};
    ContentModelGeoset tube;
    ContentModelTube(9, 8, 20, 120, &tube);
    uint32_t V      = uint32_t(tube.positions.size());
    // The 81 vertices split into 40 and 41. The first group uses one entry of transforms, bone 0,
    // and the second the other two, bones 0 and 1, so the counts 1 and 2 add up to the three
    // entries.
    uint32_t lower  = V / 2;
    tube.groupSizes = {uint16_t(lower), uint16_t(V - lower)};
    tube.transformCounts = {1, 2};
    tube.transforms      = {0, 0, 1};
    ContentModelGeometry& g = file->geometry;
    g.geosets.push_back(tube);
    g.reduce1    = 8.0f;
    g.reduce2    = 30.0f;
    g.classFlags = 0x1000;

    ContentModelSkeleton& s = file->skeleton;
    s.classFlags = 0x20;
    s.cylinders  = {{0, 20, 120, 0}};
    s.attachments = {{{7, 0, 0, 0, 0, 0}}};
    ContentModelBone hip;
    hip.posTimes  = {0, 10000};
    hip.positions = {{{0, 0, 0}}, {{0, 2, 0}}};
    hip.rotTimes  = {0, 5000, 10000, 20000};
    // Together these codes use every length of ContentModelPutAngle: an unchanged axis takes one
    // byte, the step from 32767 to 40000 two, and the one from 40000 to 50000 three. The last key
    // goes down on the first two axes and up on the third.
    hip.rotCodes  = {{{32767, 32767, 32767}}, {{32767, 40000, 32767}}, {{32767, 50000, 32767}}, {{1000, 32767, 64000}}};
    ContentModelBone chest;
    chest.pivot     = {0, 60, 0};
    chest.flags     = 1;
    chest.rotTimes  = {0, 10000};
    chest.rotCodes  = {{{32767, 32767, 32767}}, {{20000, 32767, 32767}}};
    chest.scaleTimes = {0, 20000};
    chest.scales    = {{{1, 1, 1}}, {{1.5f, 1, 1}}};
    s.bones       = {hip, chest};
    s.boneChunkFlags = 1;  // the chest climbs back beside the hip: one level to pop
    s.markerTimes = {1000, 6000, 15000};
    s.markerCodes = {1, 2, 3};
    // The marker numbers are a half-open range: 0 to 2 takes the markers at 1000 and 6000, and 2
    // to 3 the one at 15000, within each sequence's own time span.
    s.sequences   = {{1, 0, 10000, 0, 2, 0, 1.0f}, {2, 10000, 20000, 2, 3, 500, 2.0f}};
    s.sounds      = {{300, 1, 0, 0, 0.8f, {1, 2, 3}}, {0, 0xD3BDF2C9, 0, 0, 0.5f, {0, 0, 0}},
                     {200, 2, 0, 0, 1.0f, {0, 0, 0}}};
    s.soundPaths  = 1;
    s.spawns      = {{{4000, 0, 0}}};
    s.list3Keys   = {2};
    s.texAnims    = 1;

    file->textures    = {u"figure.dds"};
    file->sounds      = {u"step.wav"};
    file->materials   = {u"skin.mat"};
    file->spawnModels = {u"dust.mdl"};
    if (!animFile.empty())
        file->animFiles = {animFile};
    // Just counts: ContentModelWrite makes up the camera, the path and the cube, as long as the
    // matching detailed lists stay empty.
    file->cameras          = 1;
    file->collisionRecords = 2;
    file->collisionGroups  = 1;
}

// A file with a skeleton chunk and no geometry. Its two bones match the figure's in number, and
// sequence 2 is in both files.
void ContentModelAnimation(ContentModelFile* file) {
    *file             = ContentModelFile{};
    file->hasGeometry = false;
    ContentModelSkeleton& s = file->skeleton;
    ContentModelBone      a, b;
    a.rotTimes = {0, 8000};
    a.rotCodes = {{{32767, 32767, 32767}}, {{32767, 32767, 45000}}};
    b.pivot    = {0, 60, 0};
    b.posTimes = {0, 8000};
    b.positions = {{{0, 60, 0}}, {{0, 62, 0}}};
    s.bones       = {a, b};
    s.boneChunkFlags = 2;  // b is a's child
    s.markerTimes = {2000, 3000};
    s.markerCodes = {9, 8};
    s.sequences   = {{2, 0, 8000, 0, 1, 0, 5.0f}, {30, 8000, 16000, 1, 2, 0, 6.0f}};
}

// A single cloth of 4 by 5 vertices without a skeleton: 20 positions and 72 indices, hanging from
// y = 100 down to 60.
void ContentModelBanner(ContentModelFile* file) {
    *file             = ContentModelFile{};
    file->hasSkeleton = false;
    ContentModelCloth c;
    const uint32_t    columns = 4, rows = 5;
    // The lock count equals the width, and the top row is written first, so the vertices 0 to 3
    // are the locked ones.
    c.lockCount = columns;
    c.bend      = 1;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t k = 0; k < columns; ++k) {
            c.positions.push_back({10.0f * float(k), 100.0f - 10.0f * float(r), 0});
            c.coords.push_back({float(k) / (columns - 1), float(r) / (rows - 1)});
        }
    }
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        for (uint32_t k = 0; k + 1 < columns; ++k) {
            uint16_t a = uint16_t(r * columns + k), b = uint16_t(a + 1), d = uint16_t(a + columns),
                     e = uint16_t(d + 1);
            c.indices.insert(c.indices.end(), {a, d, b, b, d, e});
        }
    }
    c.floats = std::vector<float>(c.lockCount, 0.0f);  // every locked vertex in group 0
    c.attachments = {{{0, 1, 2, 3, 4, 5, 6, 7, 8}}};
    // The weights name vertices 4, 5 and 8, all below the locked row, with the largest, the
    // smallest and a middle value.
    c.weights = {{uint16_t(columns), 255}, {uint16_t(columns + 1), 0}, {uint16_t(2 * columns), 128}};
    file->geometry.cloths.push_back(c);
    file->geometry.blockFlags = 0;
}

void ContentModelCloud(ContentModelFile* file) {
    *file             = ContentModelFile{};
    file->hasSkeleton = false;
    // The block flags start at zero because ContentModelWriteGeometry adds the bit for the clouds
    // by itself.
    file->geometry.blockFlags = 0;
    file->geometry.clouds     = 1;
}

void ContentModelCover(ContentModelFile* file, uint32_t textureBaseId, float radius, float height) {
    ContentModelScene(file, textureBaseId, true);
    file->planeGroups.clear();
    // What a cluster takes: one material drawn from both sides, its one stage
    // blending by alpha (file operation 4).
    file->geometry.mtlFlags = 0x1;
    file->geometry.stageOp  = 4;
    // A three-sided prism of six triangles: ground cover is drawn by the thousand.
    // One group on the root bone: a cluster merges each part as one rigid run.
    ContentModelGeoset& g = file->geometry.geosets[0];
    // Replaces the barrel that ContentModelScene built and stood up. Two rings of three segments
    // make 8 vertices and 18 indices. The new tube runs along y again, so the loops below have to
    // turn it once more.
    ContentModelTube(2, 3, radius, height, &g);
    g.groupSizes      = {uint16_t(g.positions.size())};
    g.transformCounts = {1};
    g.transforms      = {0};
    // The right side is built whole before it is assigned, so p[1] and p[2] are read before they
    // change.
    for (auto& p : g.positions)
        p = {p[0], p[2], -p[1]};
    for (auto& n : g.normals)
        n = {n[0], n[2], -n[1]};
}

// Keeps the texture, the single bone group and the other settings of ContentModelCover, but
// replaces the mesh, material flags and cylinders. With a radius of 40 the footprint is 24 wide
// from the middle.
void ContentModelCoverLarge(ContentModelFile* file, uint32_t textureBaseId, float radius, float height) {
    ContentModelCover(file, textureBaseId, radius, height);
    // Eight sides: seen from any side it covers its foot.
    ContentModelGeoset& g = file->geometry.geosets[0];
    ContentModelTube(2, 8, radius, height, &g);
    // The new tube has 18 vertices where the small one had 8, so the group size has to follow; the
    // group's count and transform still hold.
    g.groupSizes = {uint16_t(g.positions.size())};
    for (auto& p : g.positions)
        p = {p[0], p[2], -p[1]};
    for (auto& n : g.normals)
        n = {n[0], n[2], -n[1]};
    file->geometry.mtlFlags = 0x3;
    file->geometry.stageOp  = 0;
    // The footprint is narrower than the crown, so that neighbours may touch.
    file->skeleton.cylinders  = {{0, radius, height, 0}, {1, 0.6f * radius, height, 0}};
    file->geometry.classFlags = 0x20;
}

// Returns 19 records: two closed octagons of nine points, polygon 0 at the ground and polygon 1 at
// the barrel's top, then one node on the top. Up is -z, hence the -70 for a barrel 70 high.
std::vector<ContentSideRecord> ContentModelBarrelPath() {
    const float r = CONTENT_MODEL_BARREL_REACH, top = -70;
    auto        at = [](uint8_t polygon, uint8_t flags, float x, float y, float z, uint8_t link = 0,
                        uint8_t target = 0) {
        ContentSideRecord rec;
        rec.polygon = polygon, rec.flags = flags, rec.kind = link, rec.target = target;
        rec.x = x, rec.y = y, rec.z = z;
        return rec;
    };
    // Corners on the axes and the diagonals from the south-west round:
    // no side is level or upright.
    std::vector<ContentSideRecord> out;
    for (uint8_t polygon = 0; polygon < 2; ++polygon) {
        const float z = polygon ? top : 0;
        for (int k = 0; k <= 8; ++k) {
            // (k + 5) % 8 is 5 for k = 0 and for k = 8, so both give 225 degrees and the last
            // point closes the ring exactly on the first.
            const float   a    = 0.7853982f * float((k + 5) % 8);
            // Only the first corner of each ring carries a link, and its target is the other
            // polygon: 1 from the ground ring, 0 from the top one.
            const uint8_t link = k == 0 ? 1 : 0;
            out.push_back(at(polygon, k == 8 ? CONTENT_SIDE_END : 0, std::round(r * std::cos(a)),
                             std::round(r * std::sin(a)), z, link, link && !polygon ? 1 : 0));
        }
    }
    // Off the middle, so that it shares no corner's y at any right-angle heading.
    out.push_back(at(1, CONTENT_SIDE_NODE, 5, 7, top));
    return out;
}

// Adapts the figure to a scene: it names a real texture, drops the references to other files and
// turns the mesh and bones upright. The turn comes last, since the prop replaces the tube before
// it and the bones must be turned along with the vertices.
void ContentModelScene(ContentModelFile* file, uint32_t textureBaseId, bool prop) {
    ContentModelFigure(file, u"");
    char16_t name[FILE_ID_MAX_PATH];
    // The name is derived from the texture's file id, so the model refers to the texture by the
    // same id the content set gives it.
    FileIdToName(ContentFileIdOf(textureBaseId), name);
    file->textures = {name};
    // Nothing that names a file the set does not hold.
    file->sounds.clear();
    file->materials.clear();
    file->spawnModels.clear();
    file->skeleton.sounds.clear();
    file->skeleton.soundPaths = 0;
    file->skeleton.spawns.clear();
    // Opaque: a blending stage would want a translucent sort order.
    file->geometry.stageOp = 0;
    ContentModelGeoset& g = file->geometry.geosets[0];
    if (prop) {
        // A squat barrel on the same two bones, left in its rest pose.
        const std::vector<uint16_t> groups = g.groupSizes;
        const std::vector<uint8_t>  counts = g.transformCounts, transforms = g.transforms;
        // The same 9 rings and 8 segments as the figure's tube, so the group sizes of 40 and 41
        // still fit. Its widest ring has the radius 1.3 * 45 = 58.5, just inside the 60 given to
        // ContentSightColumn.
        ContentModelTube(9, 8, 45, 70, &g);
        g.groupSizes      = groups;
        g.transformCounts = counts;
        g.transforms      = transforms;
        // Its solid for line of sight: an octagon round the widest ring.
        file->planeGroups = {ContentSightColumn(0, 60, 70)};
        file->pathRecords = ContentModelBarrelPath();
    }
    // Standing as the game's models stand: up along -z (the tube's y).
    auto stand = [](std::array<float, 3>& v) { v = {v[0], v[2], -v[1]}; };
    // Maps (x, y, z) to (x, z, -y), a rotation and not a mirroring, so the triangles keep their
    // winding. The chest's pivot at y = 60 ends at z = -60.
    for (auto& p : g.positions)
        stand(p);
    for (auto& n : g.normals)
        stand(n);
    for (ContentModelBone& b : file->skeleton.bones) {
        stand(b.pivot);
        for (auto& p : b.positions)
            stand(p);
    }
}

// The result depends on arg alone, as the random source is not used. Arguments 0 to 3 are the
// figure, the figure with picture and mask, the animation and the banner; any value not listed
// gives the cloud.
void ContentWriteModel(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    (void)rng;
    ContentModelFile file;
    switch (arg) {
        case CONTENT_MODEL_SCENE_FIGURE: ContentModelScene(&file, 0x2010, false); break;
        case CONTENT_MODEL_SCENE_PROP: ContentModelScene(&file, 0x2011, true); break;
        case CONTENT_MODEL_COVER_TUFT: ContentModelCover(&file, 0x2011, 5, 14); break;
        case CONTENT_MODEL_COVER_PEBBLE: ContentModelCover(&file, 0x2010, 7, 5); break;
        case CONTENT_MODEL_COVER_BUSH: ContentModelCoverLarge(&file, 0x2011, 40, 90); break;
        case CONTENT_MODEL_COVER_STONE: ContentModelCoverLarge(&file, 0x2010, 55, 40); break;
        case 0:
        case 1:
            ContentModelFigure(&file, u"");
            if (arg == 1) {
                // Set after ContentModelFigure, which would reset it. Type 5 is what makes
                // ContentModelWrite add the picture and mask chunks.
                file.type    = 5;
                ContentSidePictureBmp(16, 16, 0x8040C0, &file.picture);
                // Dyed where the mask is opaque: its left half.
                ContentSideMaskBmp(16, 16, [](uint32_t x, uint32_t) { return x < 8 ? 0xFFFFFFFFu : 0x00FFFFFFu; },
                                   &file.mask);
            }
            break;
        case 2: ContentModelAnimation(&file); break;
        case 3: ContentModelBanner(&file); break;
        default: ContentModelCloud(&file); break;
    }
    ContentModelWrite(file, out);
}
