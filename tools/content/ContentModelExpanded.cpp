/*
 * Turns in-memory descriptions of model files into the bytes of their expanded form, and fills in
 * sample models to feed that writer. ContentExpWrite drives it: each chunk is built in one scratch
 * buffer by its own writer, then appended to the container. The chunk writers derive flags and
 * counts from the vectors, put the counts in a header and then write the blocks in a fixed order,
 * so header and body change together. Many blocks are parallel arrays, one field of every record
 * before the next field. The samples reset or adjust a ContentExpFile, which the caller can alter
 * before writing it.
 */
#include "content/ContentModelExpanded.h"

#include <cmath>
#include <cstring>

#include "content/ContentPlain.h"

namespace {

// First word of both the geometry and the skeleton chunk.
constexpr uint32_t VERSION = 38;

// Writes no length, only a 16-bit zero at the end, so a zero unit inside the string would end it
// early for a reader.
void PutWide(ContentBytes* out, const std::u16string& s) {
    for (char16_t c : s)
        ContentPut16(out, uint16_t(c));
    ContentPut16(out, 0);
}

void PutFloats(ContentBytes* out, const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        ContentPutF32(out, v[i]);
}

// Gives the bit pattern of a float, because ContentPatch32 takes words. memcpy does it without
// breaking the aliasing rules that a pointer cast would violate.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Key, count, all times, then filler in place of values: valueBytes bytes per time, counting up
// from 0x40. Two times of width 4 give the bytes 0x40 to 0x47. The cast wraps, so byte 192 of a
// long track is 0x00 again.
void PutTrack(ContentBytes* out, const ContentExpTrack& t, uint32_t valueBytes) {
    ContentPut32(out, t.key);
    ContentPut32(out, uint32_t(t.times.size()));
    for (int32_t time : t.times)
        ContentPut32(out, uint32_t(time));
    for (size_t i = 0; i < t.times.size() * valueBytes; ++i)
        ContentPut8(out, uint8_t(0x40 + i));
}

}  // namespace

// Fills all three index levels alike. The geometry writer skips a level whose count equals the one
// before, so only the first six indices reach the file while the header still says 6, 6, 6.
// Vertices, format and stride are left as they were; with no vertices the writer uses filler.
void ContentExpQuad(ContentExpGeoset* g) {
    g->indices     = {std::vector<uint16_t>{0, 1, 2, 2, 1, 3}, {}, {}};
    g->indices[1]  = g->indices[0];
    g->indices[2]  = g->indices[0];
    g->vertexCount = 4;
    g->groupCounts = {1};
    g->transforms  = {0};
}

// Sets only format and vertices. Index levels, vertex count and groups come from ContentExpQuad,
// so a complete geoset needs both calls; neither undoes the other.
void ContentExpQuadFace(ContentExpGeoset* g, float x0, float y0, float x1, float y1) {
    g->fvfWord  = 0x15;
    g->stride   = 32;
    g->vertices.clear();
    const float corners[4][2] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}};
    // The low bit of v picks the column and the high bit the row, in the order of the corners
    // table: v = 2 gives u = 0, t = 1 and the corner (x0, y0).
    for (int v = 0; v < 4; ++v) {
        const float u = float(v & 1), t = float(v >> 1);
        g->vertices.insert(g->vertices.end(), {corners[v][0], corners[v][1], 0, 0, 0, -1, u, t});
    }
}

// Writes the fixed records first while pooling the references, constants and bindings of all
// materials, then writes each pool field by field. A reader splits the pools by the three counts
// in each record, so the pools must keep material order. Those counts are single bytes: a material
// with 256 references would record 0, yet its references would still be written.
void ContentExpWriteBinary(const std::vector<ContentExpBinary>& binary, bool blitSlots, ContentBytes* out) {
    std::vector<ContentExpTexRef>            refs;
    std::vector<ContentExpConst>             consts;
    std::vector<std::array<uint32_t, 2>>     bindings;
    for (const auto& m : binary) {
        ContentPut8(out, m.flags);
        ContentPut8(out, m.amat);
        ContentPut32(out, m.value);
        ContentPut8(out, uint8_t(m.texRefs.size()));
        ContentPut8(out, uint8_t(m.consts.size()));
        ContentPut8(out, uint8_t(m.bindings.size()));
        refs.insert(refs.end(), m.texRefs.begin(), m.texRefs.end());
        consts.insert(consts.end(), m.consts.begin(), m.consts.end());
        bindings.insert(bindings.end(), m.bindings.begin(), m.bindings.end());
    }
    for (const auto& r : refs)
        ContentPut16(out, r.texFlags);
    for (const auto& r : refs)
        ContentPut8(out, r.texPath);
    if (blitSlots) {
        for (const auto& r : refs)
            ContentPut8(out, r.blitSlot);
    }
    for (const auto& c : consts)
        ContentPut32(out, c.flags);
    for (const auto& c : consts)
        ContentPut32(out, c.key);
    // Names vary in length, so the zero byte after each is what separates it from the next.
    for (const auto& c : consts) {
        ContentPutText(out, c.name);
        ContentPut8(out, 0);
    }
    for (const auto& b : bindings)
        ContentPut32(out, b[0]);
    for (const auto& b : bindings)
        ContentPut32(out, b[1]);
}

// ---- 4000 ---------------------------------------------------------------------------

void ContentExpWriteGeometry(const ContentExpGeometry& g, ContentBytes* out) {
    // Each filled block sets its own bit; extraFlags can add bits but not clear one. Layered and
    // binary materials have no bit here and show only in the header's counts. Bit 0x200 follows
    // the streak groups alone, not the emitters.
    uint32_t flags = g.extraFlags;
    flags |= g.lights.empty() ? 0 : 0x2;
    flags |= g.clouds.empty() ? 0 : 0x4;
    flags |= g.geosets.empty() ? 0 : 0x8;
    flags |= g.collision.empty() ? 0 : 0x10;
    flags |= g.cloths.empty() ? 0 : 0x20;
    flags |= g.lightAnims.empty() ? 0 : 0x40;
    flags |= g.lightnings.empty() ? 0 : 0x80;
    flags |= g.visObjects.empty() ? 0 : 0x100;
    flags |= g.streakGroups.empty() ? 0 : 0x200;
    flags |= g.block400 ? 0x400 : 0;
    // Totals over all materials: T layered stages, E texture references, C constants and P
    // bindings. They size the pooled arrays written further down.
    uint32_t T = 0, E = 0, C = 0, P = 0;
    for (const auto& m : g.layered)
        T += uint32_t(m.stages.size());
    for (const auto& m : g.binary) {
        E += uint32_t(m.texRefs.size());
        C += uint32_t(m.consts.size());
        P += uint32_t(m.bindings.size());
    }
    uint32_t emitters = 0, obstacles = 0;
    for (const auto& c : g.clouds) {
        emitters += uint32_t(c.emitterPoints.size());
        obstacles += c.obstacles;
    }
    // Must match what the cloud block at the end writes: 88 bytes per cloud, 80 per emitter and 24
    // per obstacle (a 16-byte plane, a float and a type word). One cloud with three emitters and
    // two obstacles gives 88 + 240 + 48 = 376.
    size_t cloudBytes = g.clouds.empty() ? 0 : 88 * g.clouds.size() + 80 * size_t(emitters) + 24 * size_t(obstacles);

    // Header: the stripped 48 bytes, then the counts the expansion moves there.
    ContentPut32(out, VERSION);
    ContentPut32(out, 0);
    ContentPut32(out, flags);
    ContentPut32(out, g.modelSig);
    ContentPut32(out, g.visSig);
    ContentPut32(out, 0);
    // Counts are cut to the width of their field, here one byte, while the loops below still write
    // every record. A list longer than its field can hold therefore makes header and body
    // disagree.
    ContentPut8(out, uint8_t(g.layered.size()));
    ContentPut8(out, uint8_t(g.binary.size()));
    ContentPut16(out, uint16_t(C));
    ContentPut8(out, uint8_t(T));
    ContentPut8(out, uint8_t(E));
    ContentPut16(out, uint16_t(P));
    ContentPut32(out, g.blitSlots);
    ContentPut32(out, g.classFlags);
    ContentPutF32(out, 0);
    ContentPutF32(out, 0);
    // The first 48 bytes end just before this point; the remaining counts follow.
    ContentPut8(out, uint8_t(g.lights.size()));
    ContentPut8(out, uint8_t(g.streakGroups.size()));
    ContentPut8(out, uint8_t(g.streakEmitters.size()));
    ContentPut8(out, 0);
    ContentPut32(out, uint32_t(cloudBytes));
    ContentPut32(out, uint32_t(g.clouds.size()));
    ContentPut32(out, emitters);
    ContentPut32(out, obstacles);
    ContentPut32(out, uint32_t(g.geosets.size()));
    ContentPut32(out, uint32_t(g.visObjects.size()));
    ContentPut16(out, uint16_t(g.collision.size()));
    ContentPut16(out, uint16_t(g.block400));
    ContentPut16(out, uint16_t(g.lightAnims.size()));
    ContentPut16(out, uint16_t(g.lightnings.size()));

    for (const auto& l : g.lights) {
        ContentPut8(out, l.kind);
        ContentPut8(out, l.red);
        ContentPut8(out, l.green);
        ContentPut8(out, l.blue);
        ContentPutF32(out, l.intensity);
        ContentPutF32(out, l.distance1);
        ContentPutF32(out, l.distance2);
        PutFloats(out, l.vector.data(), 3);
    }
    // Only the sizes of the time vectors are stored, so colours and values must have as many
    // entries as their times. All four counts precede the data, and colours are three bytes each
    // with no padding. Two colour keys and one track of three keys take 24 + 14 + 24 = 62 bytes.
    for (const auto& a : g.lightAnims) {
        ContentPut32(out, a.lightId);
        ContentPut32(out, 0);
        ContentPut32(out, uint32_t(a.colourTimes.size()));
        for (const auto& t : a.times)
            ContentPut32(out, uint32_t(t.size()));
        PutFloats(out, a.colourTimes.data(), a.colourTimes.size());
        for (const auto& c : a.colours)
            ContentPutBytes(out, c.data(), 3);
        for (int k = 0; k < 3; ++k) {
            PutFloats(out, a.times[k].data(), a.times[k].size());
            PutFloats(out, a.values[k].data(), a.values[k].size());
        }
    }
    // Layered materials, then their stages as parallel arrays.
    if (!g.layered.empty()) {
        // Collects the stages in material order, since each material record stores just its stage
        // count and the arrays below run across all materials.
        std::vector<ContentExpStage> stages;
        for (const auto& m : g.layered) {
            ContentPut8(out, m.flags);
            ContentPut8(out, m.kind);
            ContentPut32(out, m.value);
            ContentPut8(out, m.pixelShader);
            ContentPut8(out, uint8_t(m.stages.size()));
            stages.insert(stages.end(), m.stages.begin(), m.stages.end());
        }
        for (const auto& s : stages)
            ContentPut16(out, s.texFlags);
        for (const auto& s : stages)
            ContentPut8(out, uint8_t(s.texArray));
        for (const auto& s : stages)
            ContentPut32(out, s.texTransformHash);
        for (const auto& s : stages)
            ContentPut8(out, s.texOp);
        for (const auto& s : stages)
            ContentPut8(out, s.texPath);
        if (g.blitSlots) {
            for (const auto& s : stages)
                ContentPut8(out, s.blitSlot);
        }
    }
    // Needs no check for an empty list: every loop inside then writes nothing.
    ContentExpWriteBinary(g.binary, g.blitSlots != 0, out);
    if (!g.cloths.empty()) {
        // The cloth block opens with its size in bytes, known only once all pieces are written, so
        // they go to a buffer of their own first.
        ContentBytes records;
        for (const auto& c : g.cloths) {
            std::vector<std::array<float, 5>> mesh = c.mesh;
            std::vector<uint16_t>             indices = c.indices;
            uint32_t                          locked  = c.locked;
            // Without a mesh, a zigzag strip is made up and the piece's own indices and locked
            // count are ignored. Three vertices become (0, 0), (1, 1) and (2, 0) with u = 0, 0.5
            // and 1. The single triangle 0, 1, 2 needs at least three vertices.
            if (mesh.empty()) {
                for (uint32_t v = 0; v < c.vertices; ++v)
                    mesh.push_back({float(v), float(v % 2), 0, float(v) / 2, 0});
                indices = {0, 1, 2};
                locked  = c.vertices;
            }
            const std::vector<uint32_t> bones = c.groupBones.empty() ? std::vector<uint32_t>{c.bone} : c.groupBones;
            const uint32_t V = uint32_t(mesh.size()), soft = c.softLocks.empty() ? 0 : 0x40;
            // Number of group values to write: one for every vertex when there are soft-lock
            // weights, otherwise one for each locked vertex.
            const uint32_t F = soft ? V : locked;
            // 46-byte head: no coarse mesh, one coordinate set.
            ContentPut32(&records, uint32_t(bones.size()));
            // The count appears twice because two arrays of this length follow: the transform
            // count of each group and the bone of each group.
            ContentPut32(&records, uint32_t(bones.size()));
            ContentPut32(&records, c.material);
            ContentPut8(&records, uint8_t(0x2 | soft));
            ContentPutF32(&records, c.weight);
            ContentPut8(&records, c.rigidness);
            ContentPut8(&records, 0);
            ContentPut8(&records, 1);
            ContentPut16(&records, uint16_t(V));
            ContentPut32(&records, uint32_t(indices.size()));
            ContentPut32(&records, locked);
            ContentPut32(&records, 0);
            // Free vertices, those after the locked ones. The locked count must not exceed V, or
            // this subtraction wraps around.
            ContentPut16(&records, uint16_t(V - locked));  // weights
            ContentPut16(&records, uint16_t(c.springs.size()));
            ContentPut16(&records, 0);  // springs of the coarse mesh
            ContentPut16(&records, 0);  // coarse vertices
            ContentPut32(&records, 0);  // coarse indices
            // Missing entries count as 1, one transform per group. Supplying other numbers changes
            // these counts but not the bone list after them.
            for (size_t k = 0; k < bones.size(); ++k)
                ContentPut32(&records, k < c.groupCounts.size() ? c.groupCounts[k] : 1);
            for (uint32_t b : bones)
                ContentPut32(&records, b);
            for (uint32_t v = 0; v < F; ++v)
                ContentPutF32(&records, v < c.groups.size() ? c.groups[v] : 0.0f);
            for (const auto& m : mesh)
                PutFloats(&records, m.data(), 5);
            for (uint16_t i : indices)
                ContentPut16(&records, i);
            // One value per free vertex, written even when flag 0x40 is clear, in which case they
            // are all 0. With four vertices, two locked and the single weight 0.5, the file gets
            // 0.5 and 0.
            for (uint32_t v = locked; v < V; ++v)
                ContentPutF32(&records, v - locked < c.softLocks.size() ? c.softLocks[v - locked] : 0.0f);
            for (const auto& sp : c.springs) {
                ContentPut16(&records, sp[0]);
                ContentPut16(&records, sp[1]);
            }
            // Rest lengths come after all the index pairs and are measured from the positions, so
            // a spring between (0, 0, 0) and (3, 4, 0) gets 5. Both ends are looked up unchecked
            // and must lie inside the mesh.
            for (const auto& sp : c.springs) {
                const auto& a = mesh[sp[0]];
                const auto& b = mesh[sp[1]];
                ContentPutF32(&records, std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                                  (a[2] - b[2]) * (a[2] - b[2])));
            }
        }
        ContentPut32(out, uint32_t(records.size()));
        ContentPut32(out, uint32_t(g.cloths.size()));
        ContentPutBytes(out, records.data(), records.size());
    }
    if (!g.lightnings.empty()) {
        uint32_t sources = 0, targets = 0;
        for (const auto& l : g.lightnings) {
            // Built as 48 zero bytes with words patched in by offset, so fields not named here are
            // 0.
            ContentBytes system(48, 0);
            ContentPatch32(&system, 4, l.material);
            ContentPatch32(&system, 40, l.sources);
            ContentPatch32(&system, 44, l.targets);
            // Bolt lifetimes, jitter rate, segments, scroll rate, texture
            // length, half width and jitter amplitude the bolt code accepts.
            const float lifetime[2] = {0.2f, 0.5f};
            ContentPatch32(&system, 8, Bits(lifetime[0]));
            ContentPatch32(&system, 12, Bits(lifetime[1]));
            ContentPatch32(&system, 16, Bits(5.0f));
            // A plain integer; the neighbouring settings are floats and go through Bits.
            ContentPatch32(&system, 20, 8);
            ContentPatch32(&system, 24, Bits(1.0f));
            ContentPatch32(&system, 28, Bits(64.0f));
            ContentPatch32(&system, 32, Bits(4.0f));
            ContentPatch32(&system, 36, Bits(0.1f));
            ContentPutBytes(out, system.data(), system.size());
            sources += l.sources;
            targets += l.targets;
        }
        // Zeroed records for all sources and targets together, after the last system: 24 bytes for
        // each source and 16 for each target.
        ContentPutZeros(out, 24 * size_t(sources) + 16 * size_t(targets));
    }
    for (const auto& s : g.geosets) {
        ContentPut16(out, s.material);
        ContentPut16(out, s.flag20 ? 1 : 0);
        for (const auto& level : s.indices)
            ContentPut32(out, uint32_t(level.size()));
        ContentPut32(out, s.vertexCount);
        ContentPut32(out, s.fvfWord);
        ContentPut32(out, uint32_t(s.groupCounts.size()));
        ContentPut32(out, uint32_t(s.transforms.size()));
        ContentPut32(out, uint32_t(s.seams.size()));
        // A level is left out when its count equals that of the level before, whatever its
        // contents; the three counts above tell a reader so. Counts 6, 6, 3 store nine indices.
        // Two levels that really differ must therefore differ in count to be stored.
        for (int level = 0; level < 3; ++level) {
            if (level && s.indices[level].size() == s.indices[level - 1].size())
                continue;
            for (uint16_t i : s.indices[level])
                ContentPut16(out, i);
        }
        // Writes exactly vertexCount * stride / 4 floats. Where the vertex list ends early, filler
        // takes over: float 3 of vertex 2 becomes 2.5. The stride itself is not stored, so it must
        // agree with fvfWord.
        for (uint32_t v = 0; v < s.vertexCount; ++v) {
            for (uint32_t k = 0; k < s.stride / 4; ++k) {
                const size_t at = size_t(v) * (s.stride / 4) + k;
                ContentPutF32(out, at < s.vertices.size() ? s.vertices[at] : float(v + k) * 0.5f);
            }
        }
        for (uint32_t w : s.groupCounts)
            ContentPut32(out, w);
        for (uint32_t w : s.transforms)
            ContentPut32(out, w);
        for (const auto& seam : s.seams) {
            for (uint32_t w : seam)
                ContentPut32(out, w);
        }
    }
    for (const auto& c : g.collision) {
        ContentPut32(out, uint32_t(c.indices.size()));
        ContentPut32(out, uint32_t(c.positions.size()));
        for (uint16_t i : c.indices)
            ContentPut16(out, i);
        for (const auto& p : c.positions)
            PutFloats(out, p.data(), 3);
    }
    // Records of 54 bytes that differ only in their first word: three words, the indices 0, 1, 2
    // and 36 zero bytes.
    for (uint32_t i = 0; i < g.block400; ++i) {
        ContentPut32(out, i);
        ContentPut32(out, 3);
        ContentPut32(out, 3);
        for (uint16_t k : {0, 1, 2})
            ContentPut16(out, k);
        ContentPutZeros(out, 36);
    }
    // Material and bone sit between two zero words.
    for (const auto& s : g.streakGroups) {
        ContentPut32(out, 0);
        ContentPut32(out, s[0]);
        ContentPut32(out, s[1]);
        ContentPut32(out, 0);
    }
    for (uint32_t group : g.streakEmitters) {
        ContentBytes emitter(84, 0);
        ContentPatch32(&emitter, 4, group);
        // Segment lifetime, drop period and texture scale the streak code accepts.
        ContentPatch32(&emitter, 68, Bits(0.5f));
        ContentPatch32(&emitter, 72, Bits(0.05f));
        ContentPatch32(&emitter, 76, Bits(1.0f));
        ContentPutBytes(out, emitter.data(), emitter.size());
    }
    for (const auto& list : g.visObjects) {
        ContentPut32(out, uint32_t(list.size()));
        for (const auto& e : list) {
            ContentPut32(out, e[0]);
            ContentPut32(out, e[1]);
        }
    }
    // Block order is all cloud records, all emitters, then the obstacle arrays, with the total
    // size already given in the header as cloudBytes. Changing a record size here means changing
    // that sum too.
    if (!g.clouds.empty()) {
        for (const auto& c : g.clouds) {
            ContentBytes record(88, 0);
            ContentPatch32(&record, 4, c.bone);
            ContentPatch32(&record, 8, c.material);
            ContentPatch32(&record, 16, Bits(c.scale));
            ContentPatch32(&record, 80, uint32_t(c.emitterPoints.size()));
            ContentPatch32(&record, 84, c.obstacles);
            ContentPatch32(&record, 52, Bits(c.lifetime[0]));
            ContentPatch32(&record, 56, Bits(c.lifetime[1]));
            ContentPutBytes(out, record.data(), record.size());
        }
        // Runs across all clouds and advances even when a bone is given. A first cloud with two
        // emitters and the bone list {3} writes 3 for the first and 1 for the second.
        uint32_t serial = 0;
        for (const auto& c : g.clouds) {
            for (size_t e = 0; e < c.emitterPoints.size(); ++e) {
                ContentBytes emitter(80, 0);
                // The bone, or a serial number that tells the emitters apart.
                ContentPatch32(&emitter, 0, e < c.emitterBones.size() ? c.emitterBones[e] : serial);
                ++serial;
                emitter[16] = c.emitterPoints[e];
                ContentPatch32(&emitter, 20, e < c.emitterTypes.size() ? c.emitterTypes[e] : 0);
                // Emission period, particle sizes and masses the particle code accepts.
                ContentPatch32(&emitter, 24, Bits(0.05f));
                ContentPatch32(&emitter, 28, Bits(1.0f));
                ContentPatch32(&emitter, 32, Bits(2.0f));
                ContentPatch32(&emitter, 72, Bits(1.0f));
                ContentPatch32(&emitter, 76, Bits(1.0f));
                ContentPutBytes(out, emitter.data(), emitter.size());
            }
        }
        // Obstacles are numbered through all clouds, so obstacleTypes is indexed by that running
        // number and not per cloud. The planes share the normal (0, 0, 1) and differ in their
        // fourth value; a type that is not given becomes 1.
        for (uint32_t i = 0; i < obstacles; ++i) {
            float plane[4] = {0, 0, 1, float(i)};
            PutFloats(out, plane, 4);
        }
        for (uint32_t i = 0; i < obstacles; ++i)
            ContentPutF32(out, 0.5f);
        for (uint32_t i = 0; i < obstacles; ++i)
            ContentPut32(out, i < g.obstacleTypes.size() ? g.obstacleTypes[i] : 1);
    }
}

// ---- 4001 ---------------------------------------------------------------------------

void ContentExpWriteSkeleton(const ContentExpSkeleton& s, ContentBytes* out) {
    // As in the geometry header, filled blocks add their bits to the caller's. The bits of lists
    // are not contiguous: 0x40 for entry 0, then 0x800, 0x1000 and 0x2000 for entries 1 to 3, with
    // 0x400 taken by the scale tracks.
    uint32_t flags = s.flags;
    flags |= s.attachPoints.empty() ? 0 : 0x8;
    flags |= s.bones.empty() ? 0 : 0x10;
    flags |= s.texAnims.empty() ? 0 : 0x20;
    flags |= s.lists[0].empty() ? 0 : 0x40;
    flags |= s.visTracks.empty() ? 0 : 0x80;
    flags |= s.markerTimes.empty() ? 0 : 0x100;
    // The && binds tighter than the ?:, so either sounds or sound points alone set the bit.
    flags |= s.sounds.empty() && s.soundPoints.empty() ? 0 : 0x200;
    flags |= s.scaleTracks.empty() ? 0 : 0x400;
    flags |= s.lists[1].empty() ? 0 : 0x800;
    flags |= s.lists[2].empty() ? 0 : 0x1000;
    flags |= s.lists[3].empty() ? 0 : 0x2000;
    flags |= s.deformers.empty() ? 0 : 0x4000;
    flags |= s.spawns.empty() ? 0 : 0x8000;
    ContentPut32(out, VERSION);
    ContentPut32(out, 0);
    ContentPut32(out, flags);
    ContentPut32(out, s.modelSig);
    ContentPut32(out, s.visSig);
    ContentPut32(out, uint32_t(s.cylinders.size()));
    ContentPut32(out, uint32_t(s.sequences.size()));
    ContentPut32(out, s.classFlags);
    ContentPutF32(out, s.impostorDistance);
    ContentPut32(out, s.linkKey);
    ContentPutF32(out, s.scale);
    ContentPut32(out, uint32_t(s.bones.size()));
    ContentPut32(out, s.boneChunkFlags);
    ContentPut32(out, uint32_t(s.attachPoints.size()));
    ContentPut32(out, uint32_t(s.visTracks.size()));
    ContentPut16(out, uint16_t(s.markerTimes.size()));
    ContentPut16(out, uint16_t(s.spawns.size()));
    ContentPut32(out, uint32_t(s.sounds.size()));
    ContentPut32(out, uint32_t(s.soundPoints.size()));
    ContentPut32(out, uint32_t(s.texAnims.size()));
    ContentPut32(out, 7);  // the texture animation block's second word, carried
    ContentPut16(out, uint16_t(s.lists[0].size()));
    ContentPut16(out, uint16_t(s.deformers.size()));
    // These byte counts follow the order in which the tracks are written below, with lists[3]
    // ahead of lists[2]. Reordering one side alone would pair counts with the wrong tracks.
    ContentPut8(out, uint8_t(s.scaleTracks.size()));
    ContentPut8(out, uint8_t(s.lists[1].size()));
    ContentPut8(out, uint8_t(s.lists[3].size()));
    ContentPut8(out, uint8_t(s.lists[2].size()));

    // The kind is kept as a float beside the measurements but stored as an integer. The default
    // becomes the word 0 followed by the floats 20, 120 and 0.
    for (const auto& c : s.cylinders) {
        ContentPut32(out, uint32_t(c[0]));
        PutFloats(out, c.data() + 1, 3);
    }
    for (const auto& a : s.attachPoints) {
        for (uint32_t w : a)
            ContentPut32(out, w);
    }
    for (const auto& b : s.bones) {
        PutFloats(out, b.pivot.data(), 3);
        ContentPut32(out, b.flags);
    }
    // Keys come after the fixed 16-byte records of all bones. Each bone has three 16-bit counts,
    // then for each track its times and its values. The counts come from the times, so every value
    // vector must match its times in length. Two position keys and two rotation keys take 6 + 32 +
    // 40 = 78 bytes.
    for (const auto& b : s.bones) {
        ContentPut16(out, uint16_t(b.posTimes.size()));
        ContentPut16(out, uint16_t(b.rotTimes.size()));
        ContentPut16(out, uint16_t(b.scaleTimes.size()));
        for (int32_t t : b.posTimes)
            ContentPut32(out, uint32_t(t));
        for (const auto& v : b.positions)
            PutFloats(out, v.data(), 3);
        for (int32_t t : b.rotTimes)
            ContentPut32(out, uint32_t(t));
        for (const auto& q : b.rotations)
            PutFloats(out, q.data(), 4);
        for (int32_t t : b.scaleTimes)
            ContentPut32(out, uint32_t(t));
        for (const auto& v : b.scales)
            PutFloats(out, v.data(), 3);
    }
    for (const auto& v : s.visTracks) {
        ContentPut32(out, v.group);
        ContentPut32(out, uint32_t(v.times.size()));
        ContentPut32(out, v.parity);
        for (uint32_t t : v.times)
            ContentPut32(out, t);
    }
    for (uint32_t t : s.markerTimes)
        ContentPut32(out, t);
    // One code per marker time: missing codes become 0 and surplus ones are dropped.
    for (size_t i = 0; i < s.markerTimes.size(); ++i)
        ContentPut8(out, i < s.markerCodes.size() ? s.markerCodes[i] : 0);
    // Packed without padding, 23 bytes per sequence, so the words inside are not aligned.
    for (const auto& q : s.sequences) {
        ContentPut8(out, q.animSet);
        ContentPut32(out, q.id);
        ContentPut32(out, q.start);
        ContentPut32(out, q.end);
        ContentPut8(out, q.firstMarker);
        ContentPut8(out, q.endMarker);
        ContentPut32(out, q.loopStart);
        ContentPutF32(out, q.value);
    }
    for (const auto& d : s.deformers) {
        ContentPut32(out, d.word0);
        ContentPut32(out, d.sequenceId);
        ContentPut32(out, d.variant);
        ContentPut32(out, uint32_t(d.bones.size()));
        for (uint32_t b : d.bones)
            ContentPut32(out, b);
    }
    // The sequence indices of all sounds form an array of their own; the remaining 18 bytes of
    // each sound follow in the same order.
    for (const auto& e : s.sounds)
        ContentPut32(out, e.sequenceIndex);
    for (const auto& e : s.sounds) {
        ContentPut32(out, e.time);
        ContentPut32(out, e.path);
        ContentPutF32(out, e.volume);
        for (int16_t p : e.position)
            ContentPut16(out, uint16_t(p));
    }
    for (const auto& p : s.soundPoints)
        PutFloats(out, p.data(), 3);
    for (const auto& a : s.texAnims) {
        for (uint32_t w : a.head)
            ContentPut32(out, w);
    }
    // The five-word heads of all animations come first, then for each one both key counts ahead of
    // its two tracks. A track without keys contributes just its zero count.
    for (const auto& a : s.texAnims) {
        ContentPut16(out, uint16_t(a.times[0].size()));
        ContentPut16(out, uint16_t(a.times[1].size()));
        for (int k = 0; k < 2; ++k) {
            for (int32_t t : a.times[k])
                ContentPut32(out, uint32_t(t));
            for (const auto& v : a.values[k])
                PutFloats(out, v.data(), 3);
        }
    }
    // Keyed tracks in the order of blocks 0x40, 0x400, 0x800, 0x2000, 0x1000.
    for (const auto& t : s.lists[0])
        PutTrack(out, t, 4);
    for (const auto& t : s.scaleTracks)
        PutTrack(out, t, 4);
    for (const auto& t : s.lists[1])
        PutTrack(out, t, 4);
    for (const auto& t : s.lists[3])
        PutTrack(out, t, 1);
    for (const auto& t : s.lists[2])
        PutTrack(out, t, 16);
    // Times of all spawns first, then the flag and model index of each.
    for (const auto& e : s.spawns)
        ContentPut32(out, e[0]);
    for (const auto& e : s.spawns) {
        ContentPut32(out, e[1]);
        ContentPut32(out, e[2]);
    }
}

// An empty list would still give four bytes, a zero count. ContentExpWrite avoids the call in that
// case, so the chunk is left out entirely.
void ContentExpWriteNames(const std::vector<std::u16string>& names, ContentBytes* out) {
    ContentPut32(out, uint32_t(names.size()));
    for (const auto& n : names)
        PutWide(out, n);
}

void ContentExpWriteCameras(const std::vector<ContentExpCamera>& cameras, ContentBytes* out) {
    ContentPut32(out, 1);
    ContentPut32(out, uint32_t(cameras.size()));
    for (const auto& c : cameras) {
        // The 48-byte head is zero except for the id and the number of position keys at offset 36.
        // All times follow, then as many positions.
        ContentBytes head(48, 0);
        ContentPatch32(&head, 0, c.id);
        ContentPatch32(&head, 36, uint32_t(c.posTimes.size()));
        ContentPutBytes(out, head.data(), head.size());
        PutFloats(out, c.posTimes.data(), c.posTimes.size());
        // Positions are made up, 10 apart along y: the default two keys give (0, 0, 0) and (0, 10,
        // 0).
        for (size_t i = 0; i < c.posTimes.size(); ++i) {
            float p[3] = {0, float(i) * 10, 0};
            PutFloats(out, p, 3);
        }
    }
}

// Begins the container first, then appends 4000, 4001, the name lists and last the cameras.
void ContentExpWrite(const ContentExpFile& file, ContentBytes* out) {
    ContentRiffBegin(out, file.type);
    ContentBytes chunk;
    auto         put = [&](uint32_t id) {
        // An empty buffer means the part is absent and no chunk is written. The buffer is cleared
        // for the next writer, as all of them append; without that, each chunk would repeat the
        // earlier ones.
        if (!chunk.empty())
            ContentRiffChunk(out, id, chunk);
        chunk.clear();
    };
    if (file.hasGeometry)
        ContentExpWriteGeometry(file.geometry, &chunk);
    put(4000);
    if (file.hasSkeleton)
        ContentExpWriteSkeleton(file.skeleton, &chunk);
    put(4001);
    const struct {
        uint32_t                           id;
        const std::vector<std::u16string>* names;
    } lists[] = {{4005, &file.textures}, {4006, &file.sounds}, {4008, &file.animSets},
                 {4013, &file.materials}, {4014, &file.spawnModels}};
    for (const auto& l : lists) {
        if (!l.names->empty())
            ContentExpWriteNames(*l.names, &chunk);
        put(l.id);
    }
    if (!file.cameras.empty())
        ContentExpWriteCameras(file.cameras, &chunk);
    put(4009);
}

// ---- Samples --------------------------------------------------------------------------

void ContentExpFigure(ContentExpFile* file, const std::u16string& animSet) {
    *file = ContentExpFile{};
    // The order matters: the layered material's stage refers to entry 0 and the binary material's
    // texture reference to entry 1.
    file->textures  = {u"skin.dds", u"glow.dds"};
    file->materials = {u"metal.amat"};
    file->sounds    = {u"step.wav"};
    file->spawnModels = {u"dust.mdl"};
    // Goes with the third sequence added further down, whose set number 1 refers to this name.
    // Both depend on the same test, so no sequence points at a missing set.
    if (!animSet.empty())
        file->animSets = {animSet};
    file->cameras = {ContentExpCamera{}};

    ContentExpGeometry& g = file->geometry;
    g.classFlags = 0x1000;
    g.lights     = {ContentExpLight{}};
    ContentExpLightAnim anim;
    anim.colourTimes = {0, 0.5f};
    anim.colours     = {{{255, 0, 0}}, {{0, 255, 0}}};
    anim.times[0]    = {0, 0.25f, 1.0f};
    anim.values[0]   = {1, 2, 1};
    g.lightAnims     = {anim};
    // A fresh geometry already holds one layered material with one stage, so both subscripts are
    // valid.
    g.layered[0].stages[0].texPath = 0;
    ContentExpBinary binary;
    binary.texRefs  = {ContentExpTexRef{0x3, 1, 0}};
    binary.consts   = {ContentExpConst{}};
    binary.bindings = {{{0, 0x77}}};
    g.binary        = {binary};
    g.cloths        = {ContentExpCloth{}};
    g.lightnings    = {ContentExpLightning{}};
    // No vertices are given, so the writer fills in its 0.5 * (v + k) pattern; the positions are
    // not a real quad.
    ContentExpGeoset quad;
    ContentExpQuad(&quad);
    quad.transforms = {0, 1};
    quad.groupCounts = {2};  // one vertex group blending both bones
    g.geosets       = {quad};
    g.collision     = {ContentExpCollision{}};
    g.streakGroups  = {{{1, 1}}};
    g.streakEmitters = {0};
    // One object with two {type, index} pairs, of types 0 and 2. The innermost braces belong to
    // std::array.
    g.visObjects    = {{{{0, 0}}, {{2, 0}}}};
    ContentExpCloud cloud;
    cloud.material      = 1;
    // Three emitters with no bones given, so they are written with the serial numbers 0, 1 and 2.
    cloud.emitterPoints = {2, 0, 2};
    cloud.obstacles     = 2;
    g.clouds            = {cloud};
    // One type for each of the cloud's two obstacles; raising the obstacle count without adding
    // types gives the extra ones type 1.
    g.obstacleTypes     = {3, 7};

    ContentExpSkeleton& s = file->skeleton;
    s.flags = 0x2;
    // Sits on bone 1, the chest. The count in bits 8-12 of the chest's flags must change along
    // with this list.
    s.attachPoints = {{{7, 0, 0, 0, 1, 1}}};
    ContentExpBone hip, chest;
    hip.posTimes   = {0, 10000};
    hip.positions  = {{{0, 0, 0}}, {{0, 2, 0}}};
    hip.rotTimes   = {0, 5000};
    // From no rotation to a quarter turn about y, the scalar part being last.
    hip.rotations  = {{{0, 0, 0, 1}}, {{0, 0.7071f, 0, 0.7071f}}};
    chest.pivot    = {0, 60, 0};
    chest.flags    = 0x100;  // one attachment point; the first child of the hip
    chest.scaleTimes = {0, 20000};
    chest.scales   = {{{1, 1, 1}}, {{1.5f, 1, 1}}};
    s.bones        = {hip, chest};
    // Neither bone climbs back up, so the depth after hip and chest is 2. Adding a bone or
    // changing the levels climbed changes this number.
    s.boneChunkFlags = 2;
    s.visTracks    = {ContentExpVisTrack{3, 1, {0, 4000}}};
    s.markerTimes  = {1000, 6000, 15000};
    s.markerCodes  = {1, 2, 3};
    // The marker numbers form half-open ranges into markerTimes: 0 to 2 covers 1000 and 6000,
    // inside the first sequence, and 2 to 3 covers 15000, inside the second.
    s.sequences    = {{0, 1, 0, 10000, 0, 2, 0, 1.0f}, {0, 2, 10000, 20000, 2, 3, 500, 2.0f}};
    // Id 30, its length and its value 6 repeat the sequence in ContentExpAnimSet; keep the two in
    // step.
    if (!animSet.empty())
        s.sequences.push_back({1, 30, 0, 8000, 0, 0, 0, 6.0f});
    // Bones count from 1 here, so {1, 2} names both the hip and the chest.
    s.deformers    = {ContentExpDeformer{0, 1, 0, {1, 2}}};
    s.sounds       = {ContentExpSound{0, 300, 0, 0.8f, {{1, 2, 3}}}, ContentExpSound{0x10000, 0, 0, 0.5f, {}}};
    s.soundPoints  = {{{1, 2, 3}}};
    ContentExpTexAnim tex;
    tex.times[0]   = {0, 5000};
    tex.values[0]  = {{{0, 0, 0}}, {{0.5f, 0.25f, 0}}};
    s.texAnims     = {tex};
    // The five tracks carry the keys 1 to 5, one in each keyed block, so a value read back shows
    // which block it came from.
    s.lists[0]     = {ContentExpTrack{}};
    s.lists[1]     = {ContentExpTrack{2}};
    s.lists[2]     = {ContentExpTrack{3}};
    s.lists[3]     = {ContentExpTrack{4}};
    s.scaleTracks  = {ContentExpTrack{5}};
    s.spawns       = {{{4000, 0, 0}}};
}

void ContentExpAnimSet(ContentExpFile* file) {
    *file             = ContentExpFile{};
    // Without this the default geometry would be written as a chunk 4000.
    file->hasGeometry = false;
    ContentExpSkeleton& s = file->skeleton;
    ContentExpBone      a, b;
    a.rotTimes  = {0, 8000};
    a.rotations = {{{0, 0, 0, 1}}, {{0.7071f, 0, 0, 0.7071f}}};
    // The same pivot as the sample's chest, so the two skeletons line up.
    b.pivot     = {0, 60, 0};
    s.bones     = {a, b};
    s.boneChunkFlags = 2;
    // Set number 0 marks the sequence as the file's own, while the sample reaches the same id 30
    // through set 1.
    s.sequences = {{0, 30, 0, 8000, 0, 0, 0, 6.0f}};
}

void ContentExpPart(ContentExpFile* file) {
    *file             = ContentExpFile{};
    file->hasSkeleton = false;
    file->textures    = {u"skin.dds"};
    ContentExpGeometry& g = file->geometry;
    ContentExpGeoset    face;
    // This geoset never enters the file; it only supplies the eight floats per vertex that are
    // copied below.
    ContentExpQuadFace(&face, -10, 0, 10, 20);
    ContentExpGeoset quad;
    ContentExpQuad(&quad);
    quad.fvfWord = 0x17;  // the group word after the position
    quad.stride  = 36;
    // Rebuilds each vertex as three position floats, the group word and the five remaining floats:
    // nine in all, matching the stride of 36. Vertices 0 and 1 are the top edge and take group 0;
    // 2 and 3 are the bottom edge and take group 1.
    for (uint32_t k = 0; k < 4; ++k) {
        const float* at    = face.vertices.data() + 8 * k;
        const uint32_t group = k < 2 ? 0 : 1;
        // The vertex list holds floats, so the integer travels as raw bits. A conversion would
        // turn group 1 into 1.0f, whose bits are 0x3F800000.
        float          word;
        std::memcpy(&word, &group, 4);
        quad.vertices.insert(quad.vertices.end(), at, at + 3);
        quad.vertices.push_back(word);
        quad.vertices.insert(quad.vertices.end(), at + 3, at + 8);
    }
    // Group 0 takes the first transform, bone 1, and group 1 the next two, bones 1 and 2. The
    // counts must add up to the number of transforms, here 3.
    quad.groupCounts = {1, 2};
    quad.transforms  = {1, 1, 2};
    // The first word of each record, 2 or 3, is a bottom corner's vertex number.
    quad.seams       = {{{2, 7, 1}}, {{3, 7, 2}}};
    g.geosets        = {quad};
    ContentExpCloud cloud;
    cloud.bone         = 0;
    // Matches the cloud's single default emitter point, so bone 3 is written in place of a serial
    // number.
    cloud.emitterBones = {3};
    g.clouds           = {cloud};
    ContentExpCloth cloth;
    // With groupBones empty, this one bone carries the whole default strip of three locked
    // vertices.
    cloth.bone = 2;
    g.cloths   = {cloth};
}
