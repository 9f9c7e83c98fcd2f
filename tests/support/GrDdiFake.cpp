/*
 * Answers a graphics back end's callbacks from plain records in memory, so the back end can run
 * without the engine behind it. The constructor makes the one live GrDdiFake reachable through
 * g_fake and fills its callback table with the free functions here; they take ids, not a context
 * pointer, so they find their records through Fake(). Array and string outputs mostly point
 * straight into a record or a scratch vector of the fake, and stay good only until that storage
 * changes or is rebuilt. Other callbacks write counters, dirty bits and last-used values into the
 * fake, where they can be read afterwards.
 */
#include "GrDdiFake.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrMatConst.h"

namespace {

// Not owned: the constructor sets it and the destructor clears it, so a callback made outside that
// lifetime meets the assertion in Fake().
GrDdiFake* g_fake;

GrDdiFake& Fake() {
    ASSERTMSG(g_fake, "a GrDdiFake exists");
    return *g_fake;
}

GrDdiFakeDevice& Device(uint32_t device) {
    return Fake().Get(Fake().devices, DDI_ID_DEVICE, device);
}

// ---- Slots ------------------------------------------------------------------------------

void MaterialGetTextures(uint32_t listId, uint32_t* count, const uint32_t** ids) {
    // The reference matters: the caller receives the list's own storage, which a copy would free
    // on return.
    std::vector<uint32_t>& list = Fake().Get(Fake().textureLists, DDI_ID_TEXTURE_LIST, listId);
    *count                      = uint32_t(list.size());
    *ids                        = list.data();
}

void MemNop() {
    ++Fake().nopCalls;
}

void DeviceGetConstants(uint32_t device, uint32_t* count, const float** values) {
    // Constants are held as a flat run of floats and counted in registers of four, so 12 floats
    // are reported as 3.
    GrDdiFakeDevice& d = Device(device);
    *count             = uint32_t(d.constants.size() / 4);
    *values            = d.constants.data();
}

bool DeviceGetModeParam(uint32_t device, uint32_t metric, uint32_t* value) {
    GrDdiFakeDevice& d = Device(device);
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    // Each mode keeps one bit per metric that has been set. Metric 3 tests bit value 8 of the
    // current mode's mask; when it is clear the answer is false and *value is left as the caller
    // had it.
    if (!(d.metricSet[d.mode] & (1u << metric)))
        return false;
    *value = d.metrics[d.mode][metric];
    return true;
}

bool DeviceGetModeIndex(uint32_t device, uint32_t* mode) {
    *mode = Device(device).mode;
    return true;
}

uintptr_t DeviceGetBackEndWord(uint32_t device) {
    return Device(device).parent;
}

const char* DeviceGetName(uint32_t device) {
    GrDdiFakeDevice& d = Device(device);
    // A set name is returned from the record itself, so the pointer lasts only as long as that
    // string is unchanged.
    return d.name.empty() ? "Untitled" : d.name.c_str();
}

void DeviceReportMetric(uint32_t device, uint32_t mode, uint32_t metric, uint32_t value,
                         uint32_t markDirty) {
    GrDdiFakeDevice& d = Device(device);
    // SetMetric takes the mode last, and reads GR_MODES there as the current mode. It also asserts
    // the metric's range, which has to come before the table lookup below.
    d.SetMetric(metric, value, mode);
    // The value is stored either way; markDirty only decides whether the device learns that it
    // changed. The bits are kept for the device, not per mode, and are added to those already
    // pending.
    if (markDirty)
        d.dirty |= GR_METRIC_DIRTY_BITS[metric];
}

void DeviceReportMode(uint32_t device, uint32_t mode, uint32_t markAllDirty) {
    GrDdiFakeDevice& d = Device(device);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    d.mode = mode;
    if (markAllDirty)
        d.dirty |= GR_DIRTY_MODE_CHANGE;
}

void DeviceNoteReset(uint32_t device) {
    // Resets are counted, while skipPresent is a plain flag: two resets in a row still leave it at
    // 1.
    GrDdiFakeDevice& d = Device(device);
    ++d.resets;
    d.skipPresent = 1;
}

GrDdiFakeDynaset& Dynaset(uint32_t id) {
    return Fake().Get(Fake().dynasets, DDI_ID_DYNASET, id);
}

uint32_t DynasetGetVertexFvf(uint32_t id) {
    return Dynaset(id).geometry.fvf;
}

uint32_t DynasetGetIndexCount(uint32_t id) {
    return uint32_t(Dynaset(id).geometry.indices.size());
}

uint32_t DynasetGetVertexCount(uint32_t id) {
    return Dynaset(id).geometry.vertexCount;
}

// Writes a whole dynaset into the caller's buffers, converting its vertices from the stored layout
// to the one asked for by fvf. Both counts must equal the stored ones, since no partial output is
// supported. The frustum id and item flags do not affect the result; they are only noted for later
// inspection.
void DynasetOutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                           uint16_t* indices, uint32_t dynasetId, uint32_t frustumId,
                           const GrMatrix* palette, uint32_t* softwareTransformed,
                           uint32_t itemFlags) {
    GrDdiFakeDynaset& d = Dynaset(dynasetId);
    ASSERTMSG(vertexCount == d.geometry.vertexCount, "vertexCount == dynaset vertex count");
    ASSERTMSG(indexCount == d.geometry.indices.size(), "indexCount == dynaset index count");
    // A null palette goes with a bone count of 0, so the conversion is never told of matrices it
    // was not given.
    ConvertFvf(vertices, 0, fvf, d.geometry.vertices.data(), d.geometry.fvf, vertexCount, palette,
               palette ? d.paletteCount : 0, 0);
    // A dynaset without indices skips the copy, because memcpy must not be given a null pointer
    // even for zero bytes.
    if (indexCount)
        std::memcpy(indices, d.geometry.indices.data(), indexCount * sizeof(uint16_t));
    // Written only when the record holds a nonzero value; otherwise the caller's own initial value
    // stands.
    if (d.softwareTransformed)
        *softwareTransformed = d.softwareTransformed;
    d.lastFrustumId = frustumId;
    d.lastItemFlags = itemFlags;
    ++d.outputs;
}

GrDdiFakeGeoset& Geoset(uint32_t id) {
    return Fake().Get(Fake().geosets, DDI_ID_GEOSET, id);
}

// Hands out the geoset's own index storage without a copy; the caller must not keep the pointer
// past a change to the geoset's indices.
void GeosetGetIndices(uint32_t id, uint32_t* indexCount, const uint16_t** indices,
                      uint32_t* vertexCount) {
    GrDdiFakeGeoset& g = Geoset(id);
    *indexCount        = uint32_t(g.indices.size());
    *indices           = g.indices.data();
    *vertexCount       = g.vertexCount;
}

void GeosetGetVertices(uint32_t id, uint32_t* vertexCount, const void** vertices, uint32_t* fvf) {
    GrDdiFakeGeoset& g = Geoset(id);
    *vertexCount       = g.vertexCount;
    *vertices          = g.vertices.data();
    *fvf               = g.fvf;
}

void MarkCreated(uint32_t device, uint32_t kind, uint32_t id) {
    ASSERTMSG(kind < DDI_IDS, "type < DDI_IDS");
    // Appended in call order and without a check for repeats, so the list shows both the sequence
    // of creations and any id marked twice.
    Fake().created.push_back({device, kind, id});
}

GrDdiFakeModel& Model(uint32_t id) {
    return Fake().Get(Fake().models, DDI_ID_MODEL, id);
}

uint32_t ModelGetTag(uint32_t id) {
    return Model(id).ident;
}

void PerfAddCounter(uint32_t counter, uint32_t value) {
    // Only these seven counters are accepted, so a back end that reports a different one is caught
    // here instead of adding an unnoticed entry.
    ASSERT((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) ||
           (counter == GR_COUNTER_MATERIAL_PASSES) ||
           (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) ||
           (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) ||
           (counter == GR_COUNTER_VIDMEM_RESOURCES) || (counter == GR_COUNTER_VIDMEM_TOTAL));
    Fake().counters[counter] += value;
}

void PerfGraphGetInfo(uint32_t graphId, const char** title, uint32_t* seriesCount,
                      const char* const** seriesNames, const uint32_t** seriesColors,
                      float* minimum, float* maximum, uint32_t* toggleCount,
                      const char* const** toggleNames, uint32_t* selection) {
    // Looked up with find, not Get, because an unknown graph id is a valid question with an answer
    // of its own.
    auto found = Fake().perfGraphs.find(graphId);
    if (found == Fake().perfGraphs.end()) {
        // An unregistered graph yields null outputs.
        *title        = nullptr;
        *seriesCount  = 0;
        *seriesNames  = nullptr;
        *seriesColors = nullptr;
        *minimum      = 0;
        *maximum      = 0;
        *toggleCount  = 0;
        *toggleNames  = nullptr;
        *selection    = 0xFFFFFFFF;
        return;
    }
    GrDdiFakePerfGraph& g = found->second;
    // The caller wants an array of C strings, so one is rebuilt from the names on each call. It
    // lives in the graph's record to outlast the return, and the next call for the same graph
    // overwrites it.
    g.seriesPtrs.clear();
    for (const std::string& n : g.seriesNames)
        g.seriesPtrs.push_back(n.c_str());
    g.togglePtrs.clear();
    for (const std::string& n : g.toggleNames)
        g.togglePtrs.push_back(n.c_str());
    *title        = g.title.c_str();
    *seriesCount  = uint32_t(g.seriesNames.size());
    *seriesNames  = g.seriesPtrs.data();
    *seriesColors = g.seriesColors.data();
    *minimum      = g.minimum;
    *maximum      = g.maximum;
    *toggleCount  = uint32_t(g.toggleNames.size());
    *toggleNames  = g.togglePtrs.data();
    *selection    = g.selection;
}

void PerfGraphSetSelection(uint32_t graphId, uint32_t value) {
    // Kept apart from the graph's record: PerfGraphGetInfo goes on returning the record's own
    // selection, whatever is stored here.
    Fake().perfGraphValues[graphId] = value;
}

GrDdiFakeMaterial& Material(uint32_t id) {
    return Fake().Get(Fake().materials, DDI_ID_MATERIAL, id);
}

// The pass a material that cannot build one answers: one stage loading
// layer 0 and the terminator.
constexpr DdiStage kDefaultPass[2] = {
    {0, 0, 0, 0, 0, 0x7FFFFFFF, 0xFFFFFFFF, {0xFFFFFFFF, 0xFFFFFFFF}},
    {0, 24, 24, 0, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, {0xFFFFFFFF, 0xFFFFFFFF}},
};

// stageCounts[pass] works both ways: on entry it is the room in stages, on return the number
// written. A stored pass of 3 stages with room for 8 is copied and the count becomes 3. A pass
// that does not exist, or needs more room than there is, yields the two default stages, marked as
// last, and false.
bool MaterialGetPass(uint32_t materialId, uint32_t pass, uint32_t* stageCounts, DdiStage* stages,
                     uint32_t* passFlags, uint32_t* layerMask, uint32_t* isLast) {
    GrDdiFakeMaterial& m = Material(materialId);
    // The default pass takes two stages, so this much room is required even when the stored pass
    // is shorter.
    ASSERTMSG(stageCounts[pass] >= 2, "stageCount[pass] >= 2");
    *passFlags = m.passFlags;
    *layerMask = m.layerMask;
    if (pass < m.passes.size() && m.passes[pass].size() <= stageCounts[pass]) {
        const std::vector<DdiStage>& p = m.passes[pass];
        std::memcpy(stages, p.data(), p.size() * sizeof(DdiStage));
        stageCounts[pass] = uint32_t(p.size());
        *isLast           = pass + 1 == m.passes.size();
        return true;
    }
    // The flags and layer mask set above remain the material's own; only the stages are replaced
    // by the default.
    std::memcpy(stages, kDefaultPass, sizeof(kDefaultPass));
    stageCounts[pass] = 2;
    *isLast           = 1;
    return false;
}

// Returns the material's binary if it is stored under the given tag. The flags, layer mask and
// transforms are filled in before the tag is compared, so they are valid even when the result is
// null with 0 bytes.
const uint8_t* MaterialGetBinary(uint32_t materialId, uint32_t tag, uint32_t* bytes,
                                       uint32_t* materialFlags, uint32_t* layerMask,
                                       uint32_t* transformCount, const uint32_t** transforms) {
    GrDdiFakeMaterial& m = Material(materialId);
    ASSERTMSG(m.shaderKind, "shader->IsBinary()");
    *materialFlags  = m.materialFlags;
    *layerMask      = m.layerMask;
    *transformCount = uint32_t(m.transforms.size());
    *transforms     = m.transforms.data();
    if (tag != m.binaryTag || m.binary.empty()) {
        *bytes = 0;
        return nullptr;
    }
    *bytes = uint32_t(m.binary.size());
    return m.binary.data();
}

// Shared by the pixel and vertex program callbacks, which differ only in the map and id kind they
// pass. The name pointers are rebuilt in the program's record on each call, so an earlier array
// for the same program is no longer valid. Sizes are in bytes: 10 tokens give 40.
void ProgramGet(std::map<uint32_t, GrDdiFakeProgram>& programs, uint32_t kind, uint32_t id,
                uint32_t* bytes, const uint32_t** tokens, uint32_t* nameCount,
                const char* const** names) {
    GrDdiFakeProgram& p = Fake().Get(programs, kind, id);
    p.namePtrs.clear();
    for (const std::string& name : p.constantNames)
        p.namePtrs.push_back(name.c_str());
    *tokens    = p.tokens.data();
    *bytes     = uint32_t(p.tokens.size() * 4);
    *names     = p.namePtrs.data();
    *nameCount = uint32_t(p.namePtrs.size());
}

void PixelProgramGet(uint32_t id, uint32_t* bytes, const uint32_t** tokens, uint32_t* nameCount,
                     const char* const** names) {
    ProgramGet(Fake().pixelPrograms, DDI_ID_PIXEL_PROGRAM, id, bytes, tokens, nameCount, names);
}

void VertexProgramGet(uint32_t id, uint32_t* bytes, const uint32_t** tokens, uint32_t* nameCount,
                      const char* const** names) {
    ProgramGet(Fake().vertexPrograms, DDI_ID_VERTEX_PROGRAM, id, bytes, tokens, nameCount, names);
}

uint32_t MaterialIsBinary(uint32_t materialId) {
    return Material(materialId).shaderKind;
}

GrDdiFakeTexture& Texture(uint32_t id) {
    return Fake().Get(Fake().textures, DDI_ID_TEXTURE, id);
}

void TextureUploaded(uint32_t id) {
    ++Texture(id).uploaded;
}

uint32_t LevelWidth(const GrDdiFakeTexture& t, uint32_t level) {
    // A level never shrinks below one texel: a width of 4 at level 3 shifts to 0 and is taken as
    // 1.
    return t.width >> level ? t.width >> level : 1;
}

uint32_t LevelHeight(const GrDdiFakeTexture& t, uint32_t level) {
    return t.height >> level ? t.height >> level : 1;
}

// Copies a level of a face row by row into the caller's pitch; the fake
// converts no formats.
void CopyLevel(const GrDdiFakeTexture& t, uint32_t face, uint32_t level, void* dst,
               uint32_t dstFormat, uint32_t dstPitch) {
    ASSERTMSG(dstFormat == t.format, "the fake copies texels in their own format");
    ASSERTMSG(level < t.levels, "level < m_levels");
    // Levels are stored face by face: with 4 levels, level 1 of face 2 is entry 2 * 4 + 1 = 9.
    const std::vector<uint8_t>& texels   = t.texels.at(face * t.levels + level);
    // Source rows are packed with no padding. A 64 texel wide texture of 32 bits has 32 * 32 / 8 =
    // 128 bytes a row at level 1. Multiplying before dividing keeps formats of less than 8 bits a
    // texel from rounding to zero.
    uint32_t                    rowBytes = LevelWidth(t, level) * t.bitsPerPixel / 8;
    // The pitch may be larger than a row; the bytes between rows are then left untouched in the
    // destination.
    ASSERTMSG(rowBytes <= dstPitch, "rowBytes <= dstPitch");
    for (uint32_t y = 0; y < LevelHeight(t, level); ++y)
        std::memcpy(static_cast<uint8_t*>(dst) + size_t(y) * dstPitch,
                    texels.data() + size_t(y) * rowBytes, rowBytes);
}

void TextureBlt(uint32_t id, void* dst, uint32_t dstFormat, uint32_t dstPitch, uint32_t level) {
    GrDdiFakeTexture& t = Texture(id);
    ASSERTMSG(t.type == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
    CopyLevel(t, 0, level, dst, dstFormat, dstPitch);
}

// Copies one rectangle out of several levels at once, each into its own destination with its own
// pitch. The rectangle is left, top, right, bottom with the last two exclusive, given in level 0
// texels along with the position and dimensions.
void TextureBltRect(uint32_t id, void* const* dstLevels, uint32_t dstFormat,
                    const uint32_t position[2], const uint32_t dimensions[2],
                    const uint32_t* pitches, const uint32_t rect[4], uint32_t levelCount) {
    auto found = Fake().textures.find(id);
    if (found == Fake().textures.end())
        return;  // an id no longer valid is left alone
    GrDdiFakeTexture& t = found->second;
    ASSERTMSG(!(t.flags & DDI_TEXTURE_RENDER_TARGET), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ASSERTMSG(dstFormat == t.format, "the fake copies texels in their own format");
    uint32_t pixelBytes = t.bitsPerPixel / 8;
    // Stops at whichever runs out first, the levels asked for or those the texture has; further
    // destinations are not touched.
    for (uint32_t level = 0; level < levelCount && level < t.levels; ++level) {
        // Every coordinate is halved per level. A rectangle of 8, 4, 24, 12 at level 2 becomes x
        // from 2 to 6 and y from 1 to 3, so 4 by 2 texels are copied.
        uint32_t x0 = rect[0] >> level, y0 = rect[1] >> level;
        uint32_t x1 = rect[2] >> level, y1 = rect[3] >> level;
        uint32_t dx = position[0] >> level, dy = position[1] >> level;
        ASSERTMSG(dx + (x1 - x0) <= std::max(dimensions[0] >> level, 1u) &&
                      dy + (y1 - y0) <= std::max(dimensions[1] >> level, 1u),
                  "the rectangle fits the destination");
        const std::vector<uint8_t>& texels = t.texels.at(level);
        uint32_t srcRow = LevelWidth(t, level) * pixelBytes;
        auto*    out    = static_cast<uint8_t*>(dstLevels[level]);
        // Source and destination rows advance together but from different origins: row y is read
        // at x0 and written at row dy + y - y0, starting at dx.
        for (uint32_t y = y0; y < y1; ++y)
            std::memcpy(out + size_t(dy + y - y0) * pitches[level] + size_t(dx) * pixelBytes,
                        texels.data() + size_t(y) * srcRow + size_t(x0) * pixelBytes,
                        size_t(x1 - x0) * pixelBytes);
    }
}

void TextureCubeBlt(uint32_t id, uint32_t face, void* dst, uint32_t dstFormat, uint32_t dstPitch,
                    uint32_t level) {
    GrDdiFakeTexture& t = Texture(id);
    ASSERTMSG(t.type == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
    ASSERTMSG(face < 6, "face < 6");
    CopyLevel(t, face, level, dst, dstFormat, dstPitch);
}

void TextureGetInfo(uint32_t id, uint32_t dimensions[2], uint32_t* levelCount, uint32_t* flags) {
    GrDdiFakeTexture& t = Texture(id);
    dimensions[0]       = t.width;
    dimensions[1]       = t.height;
    *levelCount         = t.levels;
    *flags              = t.flags;
}

bool TextureGetFormat(uint32_t id, uint32_t candidate, uint32_t* format, uint32_t* bitsPerPixel) {
    GrDdiFakeTexture& t = Texture(id);
    // Candidate 0 is the texture's own format, and higher numbers count from 1 into the list of
    // alternatives, so candidate 2 reads candidates[1]. Past the end the answer is false with the
    // values set at the bottom.
    if (candidate == 0) {
        *format       = t.format;
        *bitsPerPixel = t.bitsPerPixel;
        return true;
    }
    if (candidate - 1 < t.candidates.size()) {
        *format       = t.candidates[candidate - 1];
        *bitsPerPixel = t.bitsPerPixel;
        return true;
    }
    *format       = 27;  // GR_FORMATS: none
    *bitsPerPixel = 0;
    return false;
}

uint32_t TextureGetType(uint32_t id) {
    return Texture(id).type;
}

bool TextureIsValid(uint32_t id) {
    // Asks the map directly, since an id that is gone must give false here and not count as a
    // mistake.
    return Fake().textures.count(id) != 0;
}

GrDdiFakeFrustum& Frustum(uint32_t id) {
    return Fake().Get(Fake().frustums, DDI_ID_FRUSTUM, id);
}

void FrustumMatrices(uint32_t id, float view[16], float projection[16], float eye[3]) {
    GrDdiFakeFrustum& f = Frustum(id);
    std::memcpy(view, f.view, sizeof(f.view));
    std::memcpy(projection, f.projection, sizeof(f.projection));
    std::memcpy(eye, f.eye, sizeof(f.eye));
}

void BoneDepthRows(uint32_t frustumId, uint32_t modelId, uint32_t, const float** planes) {
    // The planes depend on the frustum alone; the model is looked up only so that its id is
    // checked in the same way.
    Model(modelId);
    *planes = Frustum(frustumId).depthPlanes.data();
}

void BoneMatrixArray(uint32_t modelId, uint32_t, const GrMatrix** palette) {
    *palette = Model(modelId).palette.data();
}

// The palette as 4x4 matrices, rebuilt on each call.
void BoneMatrices4x4(uint32_t modelId, uint32_t, uint32_t* count, const float** matrices) {
    // The scratch vector is shared with BoneMatrices3x4, so a call to either one overwrites what
    // the other returned.
    std::vector<float>& s_out = Fake().scratchPalette;
    GrDdiFakeModel&     m     = Model(modelId);
    s_out.assign(m.palette.size() * 16, 0.0f);
    for (size_t i = 0; i < m.palette.size(); ++i) {
        std::memcpy(&s_out[i * 16], m.palette[i].m, sizeof(m.palette[i].m));
        // The stored matrix fills the first 12 floats, and assign has zeroed the rest, so setting
        // the last one completes a final row of 0, 0, 0, 1.
        s_out[i * 16 + 15] = 1;
    }
    *count    = uint32_t(m.palette.size());
    *matrices = s_out.data();
}

// Entries picked by each index's low byte into the fake's scratch array; an
// index of -1 leaves the entry the previous call wrote.
template <size_t N>
void PickTransforms(const std::vector<std::array<float, N>>& source, uint32_t count,
                    const int32_t* index, std::vector<float>* scratch, const float** out) {
    // The vector only grows and is never cleared, because entries skipped with -1 must still hold
    // their earlier values. Growing may move it, which ends the life of pointers returned before.
    if (scratch->size() < count * N)
        scratch->resize(count * N);
    // Entry i of the result always belongs to index[i], skipped or not. An index of 0x102 picks
    // source entry 2, and at() throws if the source is shorter than that.
    for (uint32_t i = 0; i < count; ++i)
        if (index[i] != -1)
            std::memcpy(scratch->data() + i * N, source.at(uint32_t(index[i]) & 0xFF).data(),
                        N * sizeof(float));
    *out = scratch->data();
}

void ModelGetTexTransforms2x2(uint32_t modelId, uint32_t count, const int32_t* index,
                              const float** out) {
    // The 2x2 and 4x4 transforms use separate scratch vectors; in a shared one, each kind would
    // overwrite the entries the other keeps for -1.
    PickTransforms(Model(modelId).texPerturb, count, index, &Fake().scratch2x2, out);
}

void ModelGetTexTransforms4x4(uint32_t modelId, uint32_t count, const int32_t* index,
                              const uint32_t*, const float** out) {
    PickTransforms(Model(modelId).texTransforms, count, index, &Fake().scratch4x4, out);
}

}  // namespace

// The tighter form of BoneMatrices4x4: 12 floats a bone with no added row, so bone 2 starts at
// float 24. It is not entered in the callback table below.
void GrDdiFake::BoneMatrices3x4(uint32_t modelId, uint32_t, uint32_t* count,
                                const float** matrices) {
    std::vector<float>& s_out = Fake().scratchPalette;
    GrDdiFakeModel&     m     = Model(modelId);
    s_out.assign(m.palette.size() * 12, 0.0f);
    for (size_t i = 0; i < m.palette.size(); ++i)
        std::memcpy(&s_out[i * 12], m.palette[i].m, sizeof(m.palette[i].m));
    *count    = uint32_t(m.palette.size());
    *matrices = s_out.data();
}

void GrDdiFakeDevice::SetMetric(uint32_t metric, uint32_t value, uint32_t inMode) {
    // GR_MODES is one past the last mode and stands for the current one; it has to be replaced
    // before the range check, which would refuse it.
    if (inMode == GR_MODES)
        inMode = mode;
    ASSERTMSG(inMode < GR_MODES && metric < GR_METRICS, "mode < GR_MODES && metric < GR_METRICS");
    metrics[inMode][metric] = value;
    // Marks the metric as known for this mode only, which is what DeviceGetModeParam tests; a
    // value of 0 therefore still counts as set.
    metricSet[inMode] |= 1u << metric;
}

GrDdiFake::GrDdiFake() {
    ASSERTMSG(!g_fake, "one GrDdiFake at a time");
    g_fake      = this;
    // The entries are matched to the table's fields by position. Neighbours with the same
    // signature, such as the dynaset getters, could be swapped without a compile error, so the
    // order must follow DdiCallbacks.
    m_callbacks = DdiCallbacks{
        MaterialGetTextures,       MemNop,
        DeviceGetConstants,   DeviceGetModeParam,
        DeviceGetModeIndex,        DeviceGetBackEndWord,
        DeviceGetName,        DeviceReportMetric,
        DeviceReportMode,        DeviceNoteReset,
        DynasetGetVertexFvf,  DynasetGetIndexCount,
        DynasetGetVertexCount, DynasetOutputVertices,
        GrFvfComputeDepths,   GrFvfConvertVertices,
        GeosetGetIndices,     GeosetGetVertices,
        MarkCreated,          ModelGetTag,
        PerfAddCounter,       PerfGraphGetInfo,
        PerfGraphSetSelection,    MaterialGetPass,
        GrMatConstRegister,   DdiMatConstGetName,
        MaterialGetBinary, PixelProgramGet,
        VertexProgramGet,     MaterialIsBinary,
        TextureUploaded,      TextureBlt,
        TextureBltRect,       TextureCubeBlt,
        TextureGetInfo,       TextureGetFormat,
        TextureGetType,       TextureIsValid,
        FrustumMatrices, BoneDepthRows,
        BoneMatrixArray,      BoneMatrices4x4,
        ModelGetTexTransforms2x2, ModelGetTexTransforms4x4,
    };
}

GrDdiFake::~GrDdiFake() {
    // Lets the next GrDdiFake be constructed, which asserts that no other is registered.
    g_fake = nullptr;
}
