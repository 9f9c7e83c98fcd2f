/*
 * Keeps render models, whose submodels each pair a geoset or dynamic set with a material, while a
 * combiner holds the world transforms. Creation takes references on these objects, copies the
 * materials' draw values into the submodels and builds the combiner. For a frame, a model goes on
 * a device's render list, the combiner runs, and submodels that pass culling enter the sort-order
 * queues by pointer. Until the device hook empties that list, the setters for geometry, materials,
 * frustum and light zone assert that the model is not queued. Queries of bounds and submodel
 * transforms bring the combiner up to date first.
 */
#include "Engine/Gr/GrModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStageTransform.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// The lists hold plain pointers without references. Each entry is matched by one count in the
// model's m_renderRefCount, which the destructor checks.
struct ModelModule {
    TArray<TArray<CIGrModel*>> renderLists;  // by device id
    bool                       hookSet = false;
};

ModelModule& Module() {
    static ModelModule s_module;
    return s_module;
}

// Runs from Build, so the hook that empties the render lists is in place before any model can be
// queued. A copy needs a built source, so it comes after this too.
void SetHook() {
    ModelModule& m = Module();
    if (m.hookSet)
        return;
    m.hookSet = true;
    GrDeviceSetModelsDoneHook(IGrModelReleaseRenderList);
}

CIGrModel* Resolve(HGrModel model) {
    return static_cast<CIGrModel*>(GrIdDerefHandle(HandleRecOf(model), GR_MODEL_KEY, DDI_ID_MODEL));
}

// One handle type covers geosets and dynamic sets; m_type tells them apart afterwards.
CIGrIdObject* ResolveGeometry(HGrGeometry geometry) {
    return static_cast<CIGrIdObject*>(HandleGetObject(HandleRecOf(geometry), GR_GEOMETRY_KEY));
}

GrSubmodel& Submodel(CIGrModel* model, uint32_t index) {
    ASSERTMSG(index < model->m_submodel.Count(), "index < m_submodel.Count()");
    return model->m_submodel[index];
}

// Queued submodels are read through pointers and carry borrowed frustum and light-zone values, so
// state behind them must not be swapped before the render list is released.
void NotQueued(const CIGrModel* model) {
    ASSERTMSG(model->m_renderRefCount == 0, "m_renderRefCount == 0");
}

// ---- Geometry of a submodel ------------------------------------------------------------

bool IsGeoset(const CIGrIdObject* geometry) {
    return geometry->m_type == DDI_ID_GEOSET;
}

// Exactly one of geoset and dynaset is set afterwards, and the other's id is made invalid. It
// overwrites the old pointers without releasing them, so a caller replacing geometry must keep the
// old object and release it afterwards.
void AttachGeometry(GrSubmodel* s, CIGrIdObject* geometry) {
    HandleObjectAddRef(geometry);
    if (IsGeoset(geometry)) {
        s->geoset    = static_cast<CIGrGeoset*>(geometry);
        s->dynaset   = nullptr;
        s->geosetId  = geometry->m_id;
        s->dynasetId = DDI_INVALID_ID;
    } else {
        s->dynaset   = static_cast<CIGrDynaset*>(geometry);
        s->geoset    = nullptr;
        s->dynasetId = geometry->m_id;
        s->geosetId  = DDI_INVALID_ID;
    }
}

// The pointers are cleared before the release, which may destroy the object.
void DetachGeometry(GrSubmodel* s) {
    CIGrIdObject* geometry = s->geoset ? static_cast<CIGrIdObject*>(s->geoset) : s->dynaset;
    s->geoset              = nullptr;
    s->dynaset             = nullptr;
    HandleObjectReleaseRef(geometry);
}

// ---- Materials ---------------------------------------------------------------------------

void RefreshDrawInfo(GrSubmodel* s) {
    // The submodel keeps copies of these values so that queueing need not ask the material again.
    // They go stale when s->material changes, hence the call from AttachMaterial.
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(s->material, &info);
    s->sortOrder     = info.sortOrder;
    s->shaderId      = info.shaderId;
    s->shaderFlags   = info.shaderFlags;
    s->textureSetId  = info.textureSetId;
    s->materialFlags = info.materialFlags;
}

// Like AttachGeometry, this leaves the previous material's reference to the caller.
void AttachMaterial(GrSubmodel* s, CIGrMaterial* material) {
    IGrMaterialAddRef(material);
    s->material = material;
    RefreshDrawInfo(s);
}

// Texture transforms never set are the identity: zeros would collapse every
// texture coordinate to one point.
void GrowTexTransforms(TArray<GrMatrix>* array, uint32_t count) {
    while (array->Count() < count) {
        GrMatrix identity;
        GrMatrixIdentity(&identity);
        array->Add(identity);
    }
}

// Gives every texture transform a material can index a slot. Ranges of 2 and 5 among the submodels
// give 5 slots. The arrays only grow, so transforms set earlier survive a change of material. It
// reads the copied shader flags, so materials must be attached first.
void SizeTexTransforms(CIGrModel* model) {
    uint32_t range = 0, range2 = 0;
    for (GrSubmodel& s : model->m_submodel) {
        uint32_t r = IGrMaterialGetTexTransformRange(s.material);
        if (r > range)
            range = r;
        // The second array is sized only by shaders that ask for it, so it can stay shorter than
        // the first.
        if ((s.shaderFlags & GR_SHADER_TEX_TRANSFORM2) && r > range2)
            range2 = r;
    }
    GrowTexTransforms(&model->m_texTransform, range);
    GrowTexTransforms(&model->m_texTransform2, range2);
}

// ---- Combined transforms -------------------------------------------------------------------

void CombineBuild(CIGrModel* model) {
    GrCombinerBuild(&model->m_combiner, model->m_submodel.Count(), model->m_submodel.Ptr());
}

// Does nothing when the combiner reports no pending work, so callers run it freely before reading
// bounds or transforms.
void CombineExecute(CIGrModel* model) {
    if (GrCombinerNeedsExecute(&model->m_combiner))
        GrCombinerExecute(&model->m_combiner, model->m_submodel.Count(), model->m_submodel.Ptr(), model->m_tag);
}

// The slot a world transform lives in.
GrMatrix* WorldSlot(CIGrModel* model, uint32_t index) {
    // World indices are the caller's numbering; the map leads to the combiner's own slot, so
    // m_transforms must not be indexed with a world index directly.
    GrCombiner& c = model->m_combiner;
    ASSERTMSG(index < c.m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    return &c.m_transforms[c.m_worldToCombined[index]];
}

// ---- Lifetime --------------------------------------------------------------------------------

void FillSubmodel(CIGrModel* model, uint32_t i, CIGrIdObject* geometry, CIGrMaterial* material,
                  uint32_t enable, ColorArgb color) {
    GrSubmodel& s = model->m_submodel[i];
    s.modelId     = model->m_id;
    s.index       = i;
    // No frustum until IGrModelQueueRender stores the one the submodel was culled against.
    s.frustumId   = DDI_INVALID_ID;
    s.color       = color;
    s.enable      = enable;
    AttachGeometry(&s, geometry);
    AttachMaterial(&s, material);
}

// Back ends drop their copy of the model after its geometry or materials change.
void DropDeviceCopies(CIGrModel* model) {
    GrIdRelease(DDI_ID_MODEL, model->m_id);
}

// Stage lists of the models that have one; a model's entry goes with it.
std::unordered_map<const CIGrModel*, std::vector<GrMatrix>>& StageLists() {
    static std::unordered_map<const CIGrModel*, std::vector<GrMatrix>> s_lists;
    return s_lists;
}

}  // namespace

// ---- Objects ------------------------------------------------------------------------------

CIGrModel::CIGrModel() : CIGrIdObject(DDI_ID_MODEL) {}

CIGrModel::~CIGrModel() {
    // The table is keyed by address, so an entry left behind would pass to a later model allocated
    // at the same place.
    StageLists().erase(this);
    // Render lists and queues still point into this model, so going on would leave them dangling.
    if (m_renderRefCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while queued for render.\n", m_tag);
        FATAL("Model closed while in render queue");
    }
    if (m_cachedCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while cached.\n", m_tag);
        FATAL("Model closed while cached");
    }
    // Gives back the references that AttachMaterial and AttachGeometry took, one of each per
    // submodel.
    for (uint32_t i = m_submodel.Count(); i-- > 0;) {
        GrSubmodel& s = m_submodel[i];
        IGrMaterialRelease(s.material);
        DetachGeometry(&s);
    }
    if (m_frustum)
        GrTransReleaseFrustum(m_frustum);
    HandleObjectReleaseRef(m_lightZone);
    HandleObjectReleaseRef(m_lightZone2);
}

CIGrModel* IGrModelFromHandle(HGrModel model) {
    return Resolve(model);
}

// Returns the model with one reference, owned by the caller. Null enables mean all visible, and
// null colours mean opaque white. Submodels are filled first because both the texture-transform
// sizes and the combiner are worked out from them.
static CIGrModel* Build(uint32_t count, CIGrIdObject* const geometry[], CIGrMaterial* const materials[],
                        const uint32_t enables[], const ColorArgb colors[]) {
    SetHook();
    auto* model = new CIGrModel;
    HandleObjectAddRef(model);
    model->m_submodel.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        FillSubmodel(model, i, geometry[i], materials[i], enables ? enables[i] : 1,
                     colors ? colors[i] : 0xFFFFFFFF);
    SizeTexTransforms(model);
    CombineBuild(model);
    return model;
}

// Consumes the caller's reference: the handle takes its own before the local one is dropped, so
// the count does not touch zero in between.
static HGrModel MakeHandle(CIGrModel* model) {
    auto* handle = reinterpret_cast<HGrModel>(HandleCreate(model, "HGrModel", GR_MODEL_KEY, nullptr, nullptr));
    HandleObjectReleaseRef(model);  // the handle holds it now
    return handle;
}

// The result carries one reference, to be ended with IGrModelRelease or handed over through
// IGrModelCreateHandle. The vectors hold borrowed pointers; Build takes the lasting references.
CIGrModel* IGrModelCreate(uint32_t count, const HGrGeometry geometry[], const HGrMaterial materials[],
                          const uint32_t enables[], const ColorArgb colors[]) {
    ASSERTMSG(geometry, "geoset");
    ASSERTMSG(materials, "material");
    std::vector<CIGrIdObject*> g(count);
    std::vector<CIGrMaterial*> m(count);
    for (uint32_t i = 0; i < count; ++i) {
        g[i] = ResolveGeometry(geometry[i]);
        ASSERTMSG(g[i], "result");
        m[i] = IGrMaterialFromHandle(materials[i]);
    }
    return Build(count, g.data(), m.data(), enables, colors);
}

CIGrModel* IGrModelCreateFromObjects(uint32_t count, CIGrIdObject* const geometry[], CIGrMaterial* const materials[]) {
    return Build(count, geometry, materials, nullptr, nullptr);
}

// The caller must not release the model after this, since its reference has gone to the handle.
HGrModel IGrModelCreateHandle(CIGrModel* model) {
    return MakeHandle(model);
}

HGrModel GrModelCreate(uint32_t count, const HGrGeometry geometry[], const HGrMaterial materials[],
                       const uint32_t enables[], const ColorArgb colors[]) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return MakeHandle(IGrModelCreate(count, geometry, materials, enables, colors));
}

// Bakes many placed geosets into one geoset and one submodel. The first pass adds up the sizes,
// the second converts each part to a common vertex format, moves it by its own world and texture
// transforms and shifts its indices. The arrays hold one entry per part: four floats for a world
// row, three for a texture row. A missing array, too many vertices or a failed geoset gives null.
HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset geosets[], HGrMaterial material,
                             const float xWorld[], const float yWorld[], const float zWorld[],
                             const float xTexture[], const float yTexture[], uint32_t texCoordMask) {
    const struct {
        const void* array;
        const char* name;
    } given[] = {{geosets, "geoset"},           {xWorld, "xWorldTransform"},     {yWorld, "yWorldTransform"},
                 {zWorld, "zWorldTransform"},   {xTexture, "xTextureTransform"}, {yTexture, "yTextureTransform"}};
    for (const auto& g : given)
        if (!g.array) {
            LogMsg(LOG_ERROR, "GrModelCreateMerged: no %s array", g.name);
            return nullptr;
        }
    CIGrMaterial*            mat = IGrMaterialFromHandle(material);
    std::vector<CIGrGeoset*> parts(count);
    uint32_t                 vertexCount = 0, indexCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        parts[i] = IGrGeosetFromHandle(geosets[i]);
        // Each part is baked with a single world matrix, so a geoset whose groups need several
        // cannot be merged.
        ASSERTMSG(IGrGeosetGetGroupCount(parts[i]) <= 1, "IGrGeosetGetGroupCount(**geosetCurr) <= 1");
        vertexCount += parts[i]->m_data->m_vertexCount;
        indexCount += parts[i]->m_data->m_indexCount;
    }
    // Indices are 16-bit: more vertices than they reach cannot be one geoset.
    if (vertexCount > 0x10000) {
        LogMsg(LOG_ERROR, "GrModelCreateMerged: %u vertices are more than one geoset holds", vertexCount);
        return nullptr;
    }
    uint32_t nibbles = 0;
    // Finds how many sets the mask reaches, one nibble per set from the lowest: 0x120 gives 3,
    // with set 0 unmarked, set 1 as 2 and set 2 as 1. The limit of 8 comes first because shifting
    // a 32-bit value by 32 is undefined.
    while (nibbles < 8 && (texCoordMask >> (4 * nibbles)))
        ++nibbles;
    // The format must hold the sets the material reads as well as those the mask fills, so the
    // larger count wins.
    uint32_t sets = IGrMaterialGetTexArrayRange(mat);
    if (nibbles > sets)
        sets = nibbles;
    uint32_t fvf, size;
    GrFvfMake(0, sets, 1, &fvf, &size);

    std::vector<uint8_t>  vertices(size_t(vertexCount) * size);
    std::vector<uint16_t> indices(indexCount);
    uint32_t              vertexOffset = 0, indexOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CIGrGeosetData* d = parts[i]->m_data;
        GrMatrix world, texture;
        GrMatrixSetRows(&world, xWorld + 4 * i, yWorld + 4 * i, zWorld + 4 * i);
        const float* u = xTexture + 3 * i;
        const float* v = yTexture + 3 * i;
        GrMatrixSet2D(&texture, Vec3{u[0], u[1], u[2]}, Vec3{v[0], v[1], v[2]});
        ConvertFvf(vertices.data(), vertexOffset, fvf, d->m_vertices, d->m_vertexFvf, d->m_vertexCount, &world, 1,
                   1);
        uint32_t own = GR_FVF_TEXCOORD_COUNT(d->m_vertexFvf);
        // The part's own sets get the texture transform, up to the number the merged format holds.
        for (uint32_t set = 0; set < own && set < sets; ++set)
            GrFvfTransformTexCoords(vertices.data(), vertexOffset, fvf, set, d->m_vertexCount, texture);
        // Sets the geoset lacks: its place on the ground (1) or zeros (2).
        for (uint32_t set = own; set < nibbles; ++set) {
            uint32_t nibble = (texCoordMask >> (4 * set)) & 0xF;
            if (nibble != 1 && nibble != 2)
                continue;
            float uv[2] = {0, 0};
            if (nibble == 1) {
                uv[0] = world.m[0][3];
                uv[1] = world.m[1][3];
            }
            // Writes the same pair to every vertex of the part. The offset counts a 12-byte
            // position and then 8 bytes per set, so set 1 starts at byte 20.
            for (uint32_t k = 0; k < d->m_vertexCount; ++k)
                std::memcpy(&vertices[size_t(vertexOffset + k) * size + 12 + 8 * set], uv, sizeof(uv));
        }
        // Rebases the indices onto the merged vertex array: with 100 vertices already placed,
        // index 3 becomes 103. The vertex limit above keeps the sum within 16 bits.
        for (uint32_t k = 0; k < d->m_indexCount; ++k)
            indices[indexOffset + k] = uint16_t(d->m_index[k] + vertexOffset);
        vertexOffset += d->m_vertexCount;
        indexOffset += d->m_indexCount;
    }
    ASSERTMSG(vertexOffset == vertexCount, "vertexOffset == vertexCount");
    ASSERTMSG(indexOffset == indexCount, "indexOffset == indexCount");
    CIGrGeoset* merged = IGrGeosetCreate(vertexCount, fvf, vertices.data(), indexCount, indices.data(), 1,
                                         nullptr, 0, nullptr, 0);
    if (!merged)
        return nullptr;
    CIGrIdObject* geometry = merged;
    CIGrModel*    model    = Build(1, &geometry, &mat, nullptr, nullptr);
    // The submodel took its own reference in Build, so the creation reference ends here.
    HandleObjectReleaseRef(merged);
    return MakeHandle(model);
}

void IGrModelRelease(CIGrModel* model) {
    HandleObjectReleaseRef(model);
}

void GrModelClose(HGrModel model) {
    HandleClose(HandleRecOf(model));
}

// Geometry, materials, frustum and light zone are shared, while transforms and submodel values are
// copied. Every pointer copied this way needs a reference of its own, because the copy's
// destructor releases them like those of a built model.
HGrModel GrModelCopy(HGrModel model) {
    CIGrModel* src  = Resolve(model);
    auto*      copy = new CIGrModel;
    copy->m_combiner      = src->m_combiner;
    copy->m_texTransform  = src->m_texTransform;
    copy->m_texTransform2 = src->m_texTransform2;
    // Inserting the copy may rehash the table, but references to its elements survive that, so
    // found->second can still be read.
    if (auto found = StageLists().find(src); found != StageLists().end())
        StageLists()[copy] = found->second;
    copy->m_submodel      = src->m_submodel;
    for (GrSubmodel& s : copy->m_submodel) {
        // The copied submodels still name the source model, so the id has to be replaced.
        s.modelId = copy->m_id;
        HandleObjectAddRef(s.geoset ? static_cast<CIGrIdObject*>(s.geoset) : s.dynaset);
        IGrMaterialAddRef(s.material);
    }
    copy->m_frustum = src->m_frustum;
    if (copy->m_frustum)
        GrFrustumAddRef(copy->m_frustum);
    copy->m_lightZone = src->m_lightZone;
    HandleObjectAddRef(copy->m_lightZone);
    return reinterpret_cast<HGrModel>(HandleCreate(copy, "HGrModel", GR_MODEL_KEY, nullptr, nullptr));
}

// ---- Per-model state ------------------------------------------------------------------------

void GrModelSetTransform(HGrModel model, uint32_t index) {
    CIGrModel* ptr = Resolve(model);
    GrCombinerSetTransform(&ptr->m_combiner, index, ptr->m_tag);
}

void GrModelSetTransformMatrix(HGrModel model, uint32_t index, const GrMatrix& matrix) {
    CIGrModel* ptr = Resolve(model);
    GrCombinerSetCheckedMatrix(&ptr->m_combiner, index, ptr->m_tag, matrix);
}

// The opposite direction to GrModelSetTransform: the stored matrix becomes the current world
// transform.
void GrModelGetTransform(HGrModel model, uint32_t index) {
    GrTransSetMatrix(GR_TRANSFORM_WORLD, WorldSlot(Resolve(model), index));
}

// Writing past the end fills the gap with identities: index 3 on an array of one leaves 1 and 2 as
// identities and then sets 3.
static void SetTexTransform(TArray<GrMatrix>* array, uint32_t stack, uint32_t index) {
    GrowTexTransforms(array, index + 1);
    (*array)[index] = *GrTransGetMatrix(stack);
}

void GrModelSetTextureTransform(HGrModel model, uint32_t index) {
    SetTexTransform(&Resolve(model)->m_texTransform, GR_TRANSFORM_TEXTURE, index);
}

void GrModelSetTextureTransform2(HGrModel model, uint32_t index) {
    SetTexTransform(&Resolve(model)->m_texTransform2, GR_TRANSFORM_TEXTURE2, index);
}

void GrModelSetLayerTransform(HGrModel model, uint32_t index) {
    GrModelSetLayerMatrix(model, index, *GrTransGetMatrix(GR_TRANSFORM_TEXTURE));
}

// Writes both arrays, so the layer gets the same matrix whichever one a shader reads.
void GrModelSetLayerMatrix(HGrModel model, uint32_t index, const GrMatrix& matrix) {
    CIGrModel* m = Resolve(model);
    GrowTexTransforms(&m->m_texTransform, index + 1);
    GrowTexTransforms(&m->m_texTransform2, index + 1);
    m->m_texTransform[index]  = matrix;
    m->m_texTransform2[index] = matrix;
}

// Stage transforms live in a side table, and the first call for a model creates its entry. The
// matrix comes from the second texture stack, and skipped indices become identities.
void GrModelSetStageTransform(HGrModel model, uint32_t index) {
    std::vector<GrMatrix>& list = StageLists()[Resolve(model)];
    GrMatrix               identity;
    GrMatrixIdentity(&identity);
    if (list.size() <= index)
        list.resize(index + 1, identity);
    list[index] = *GrTransGetMatrix(GR_TRANSFORM_TEXTURE2);
}

// The pointer stays good until a later GrModelSetStageTransform lengthens this model's list or the
// model is destroyed. A model without an entry gives a count of 0 and null.
const GrMatrix* IGrModelGetStageTransforms(const CIGrModel* model, uint32_t* count) {
    auto found = StageLists().find(model);
    *count     = found == StageLists().end() ? 0 : uint32_t(found->second.size());
    return *count ? found->second.data() : nullptr;
}

static void SetFrustum(CIGrModel* model, GrFrustum* frustum) {
    NotQueued(model);
    // The new reference is taken before the old one is dropped, so setting the same frustum again
    // cannot free it in between.
    GrFrustumAddRef(frustum);
    if (model->m_frustum)
        GrTransReleaseFrustum(model->m_frustum);
    model->m_frustum = frustum;
}

void GrModelSetFrustum(HGrModel model) {
    SetFrustum(Resolve(model), GrTransGetFrustum());
}

void GrModelsSetFrustum(uint32_t count, const HGrModel models[]) {
    GrFrustum* frustum = GrTransGetFrustum();
    for (uint32_t i = 0; i < count; ++i)
        SetFrustum(Resolve(models[i]), frustum);
}

// Takes the new reference first for the same reason as SetFrustum.
static void SetLightZone(CIGrModel* model, CIGrLightZone* zone) {
    NotQueued(model);
    HandleObjectAddRef(zone);
    HandleObjectReleaseRef(model->m_lightZone);
    model->m_lightZone = zone;
}

void GrModelsSetLightZone(uint32_t count, const HGrModel models[], HGrLightZone zone) {
    CIGrLightZone* zonePtr = nullptr;
    // A null handle clears the zone on every model given.
    if (zone) {
        zonePtr = static_cast<CIGrLightZone*>(HandleGetObject(HandleRecOf(zone), GR_LIGHT_ZONE_KEY));
        ASSERT(zonePtr);
    }
    for (uint32_t i = 0; i < count; ++i)
        SetLightZone(Resolve(models[i]), zonePtr);
}

void GrModelsSetCurrentLightZone(uint32_t count, const HGrModel models[]) {
    CIGrLightZone* zone = IGrLightGetCurrentZone();
    for (uint32_t i = 0; i < count; ++i)
        SetLightZone(Resolve(models[i]), zone);
}

void IGrModelSetRenderGroup(CIGrModel* model, uint32_t group) {
    // The group is later used as a shift count in the group mask and as an index into the triangle
    // totals, so the range is checked where it is set.
    ASSERTMSG(group < GR_RENDER_GROUPS, "group < GR_RENDER_GROUPS");
    model->m_renderGroup = group;
}

void GrModelSetRenderGroup(HGrModel model, uint32_t group) {
    IGrModelSetRenderGroup(Resolve(model), group);
}

void GrModelSetTag(HGrModel model, uint32_t tag) {
    Resolve(model)->m_tag = tag;
}

void GrModelSetColor(HGrModel model, const ColorArgb* color) {
    for (GrSubmodel& s : Resolve(model)->m_submodel)
        s.color = *color;
}

void GrModelSetSubmodelColor(HGrModel model, uint32_t index, const ColorArgb* color) {
    Submodel(Resolve(model), index).color = *color;
}

void GrModelSetAlpha(HGrModel model, uint8_t alpha) {
    // Keeps the low 24 colour bits: alpha 0x80 on 0xFFFF0000 gives 0x80FF0000. The cast makes the
    // shift unsigned, so a high alpha does not run into a sign bit.
    for (GrSubmodel& s : Resolve(model)->m_submodel)
        s.color = (s.color & 0x00FFFFFF) | uint32_t(alpha) << 24;
}

// Besides drawing, a zero here takes the submodels out of ray tests and the world box.
void GrModelSetVisible(HGrModel model, uint32_t value) {
    for (GrSubmodel& s : Resolve(model)->m_submodel)
        s.enable = value;
}

void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t value) {
    Submodel(Resolve(model), index).enable = value;
}

// Attaches before releasing, so replacing a material with itself does not drop its last reference.
static void ReplaceMaterial(CIGrModel* model, uint32_t index, CIGrMaterial* material) {
    GrSubmodel&   s   = Submodel(model, index);
    CIGrMaterial* old = s.material;
    AttachMaterial(&s, material);
    IGrMaterialRelease(old);
}

void GrModelSetMaterial(HGrModel model, HGrMaterial material) {
    CIGrModel* ptr = Resolve(model);
    NotQueued(ptr);
    CIGrMaterial* materialPtr = IGrMaterialFromHandle(material);
    for (uint32_t i = 0; i < ptr->m_submodel.Count(); ++i)
        ReplaceMaterial(ptr, i, materialPtr);
    // Comes after all replacements, since it needs the new materials' ranges and shader flags.
    SizeTexTransforms(ptr);
    DropDeviceCopies(ptr);
}

void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HGrMaterial material) {
    CIGrModel* ptr = Resolve(model);
    NotQueued(ptr);
    ReplaceMaterial(ptr, index, IGrMaterialFromHandle(material));
    SizeTexTransforms(ptr);
    DropDeviceCopies(ptr);
}

static void SetGeometries(CIGrModel* model, uint32_t first, uint32_t count, const HGrGeometry geometry[]) {
    NotQueued(model);
    for (uint32_t i = 0; i < count; ++i) {
        CIGrIdObject* g = ResolveGeometry(geometry[i]);
        ASSERTMSG(g, "geometryPtr");
        GrSubmodel& s = Submodel(model, first + i);
        // Remembered before AttachGeometry overwrites the pointers, and released after it, so the
        // same geometry can be set again.
        CIGrIdObject* old = s.geoset ? static_cast<CIGrIdObject*>(s.geoset) : s.dynaset;
        AttachGeometry(&s, g);
        HandleObjectReleaseRef(old);
    }
    // The world transforms set so far stay; the groups may map them anew.
    uint32_t        saved;
    // Save, rebuild and restore must stay in this order: the rebuild works from the new geometry's
    // groups, and the saved matrices are then put back into the new layout.
    const GrMatrix* transforms = GrCombinerSaveTransforms(&model->m_combiner, &saved);
    CombineBuild(model);
    GrCombinerRestoreTransforms(&model->m_combiner, saved, transforms);
    DropDeviceCopies(model);
}

void GrModelSetSubmodelGeometry(HGrModel model, uint32_t index, HGrGeometry geometry) {
    SetGeometries(Resolve(model), index, 1, &geometry);
}

void GrModelSetGeometry(HGrModel model, uint32_t count, const HGrGeometry geometry[]) {
    CIGrModel* ptr = Resolve(model);
    ASSERT(count);
    ASSERTMSG(geometry, "geoset");
    ASSERTMSG(count <= ptr->m_submodel.Count(), "count <= m_submodel.Count()");
    SetGeometries(ptr, 0, count, geometry);
}

// The overrides stay sorted by id, with one entry per id, which the binary search relies on. With
// ids 2, 5 and 9, key 5 stops at position 1 and is overwritten; key 7 stops at position 2 and is
// inserted before 9.
void GrModelSetSubmodelConstant(HGrModel model, uint32_t index, uint32_t key, const float value[4]) {
    TArray<DdiConstOverride>& constants = Submodel(Resolve(model), index).constants;
    uint32_t lo = 0, hi = constants.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (constants[mid].id < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    DdiConstOverride entry{key, {value[0], value[1], value[2], value[3]}};
    if (lo < constants.Count() && constants[lo].id == key)
        constants[lo] = entry;
    else
        constants.Insert(lo, entry);
}

// Tests the visible geosets of the model; dynamic sets are passed over. *dist must hold the
// farthest distance of interest on entry, because it limits the bound test and goes on to each
// pick. The result combines the picks' return values with OR.
uint32_t GrModelIntersectRay(HGrModel model, const Vec3& origin, const Vec3& direction, float radius,
                             float* dist, uint32_t flags) {
    CIGrModel* ptr = Resolve(model);
    float      m   = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // The tolerance is on the squared length: 1.005 gives about 1.01 and passes, 1.02 gives about
    // 1.04 and is fatal.
    if (std::fabs(m - 1.0f) > 0.02f) {
        LogMsg(LOG_ERROR, "(%g, %g, %g) magnitude %g", double(direction.x), double(direction.y),
               double(direction.z), double(std::sqrt(m)));
        FATAL("Invalid unit vector");
    }
    CombineExecute(ptr);
    uint32_t hit = 0;
    for (uint32_t i = ptr->m_submodel.Count(); i-- > 0;) {
        const GrSubmodel& s = ptr->m_submodel[i];
        if (!s.enable || !s.geoset || ((s.shaderFlags & GR_SHADER_NO_RAY_TEST) && (flags & GR_RAY_SKIP_MARKED)))
            continue;
        if (radius == 0) {
            // For a thin ray, a bound entered no nearer than *dist cannot improve on it, so its
            // triangles are not tested. The negated comparison also skips a not-a-number entry.
            if (!(GrBoundRayEntry(s.bound, origin, direction) < *dist))
                continue;
        } else if (!GrBoundHitsRay(s.bound, origin, direction, radius)) {
            continue;
        }
        uint32_t        count;
        const GrMatrix* transforms = IGrModelGetSubmodelTransforms(ptr, i, &count);
        hit |= IGrGeosetPick(s.geoset, transforms, count, origin, direction, radius, GR_GEOSET_PICK_CONE,
                             dist);
    }
    return hit;
}

// ---- For the device and the frame code --------------------------------------------------------

void IGrModelQueueRender(uint32_t deviceId, CIGrModel* model, float* groupTriangles, uint32_t groupMask,
                         uint32_t flags, GrRenderQueues& queues) {
    // Records the model on the device's list, then culls its submodels and sorts the rest into the
    // queues. The list entry and the count come before the group test, so a model outside
    // groupMask still counts as queued until IGrModelReleaseRenderList runs.
    ModelModule& m = Module();
    if (m.renderLists.Count() <= deviceId)
        m.renderLists.SetCount(deviceId + 1);
    ++model->m_renderRefCount;
    m.renderLists[deviceId].Add(model);
    IGrPerfAddCounter(GR_COUNTER_MODELS_QUEUED, 1);
    if (!(groupMask & (1u << model->m_renderGroup)))
        return;

    // Bounds must match the current world transforms before they are culled.
    CombineExecute(model);
    ASSERTMSG(model->m_frustum, "m_frustum");
    uint32_t     frustumId, occluderPlanes;
    const Plane* planes;
    const Plane* occluders;
    float        fadeDepth;
    GrFrustumGetCullData(model->m_frustum, &frustumId, &planes, &fadeDepth, &occluderPlanes, &occluders);
    const auto*  planeRows = reinterpret_cast<const float(*)[4]>(planes);
    uint32_t     level     = GrDeviceGetShaderLevel(deviceId);

    uint32_t queued = 0;
    for (GrSubmodel& s : model->m_submodel) {
        // A submodel is left out for as long as its material's textures are not ready.
        if (!s.enable || !IGrMaterialTexturesReady(s.material))
            continue;
        float depth;
        // Each occluder is five consecutive planes, so 10 planes are passed as 2 occluders.
        if (!GrBoundCull(s.bound, planeRows, fadeDepth, occluderPlanes / 5,
                         reinterpret_cast<const float*>(occluders), &depth))
            continue;
        // Depths order the queues: a negative or not-a-number one sorts as 0.
        if (!(depth > 0))
            depth = 0;
        // The flags split the sort orders into separate passes: first-only takes 1 to 3,
        // skip-first takes 0 and 4 to 15, and last-only takes 16. Without the last-only flag,
        // order 16 is left out whatever the other flags say.
        bool last  = s.sortOrder == GR_SORTS - 1;
        bool first = s.sortOrder >= 1 && s.sortOrder <= 3;
        if (((flags & GR_DRAW_LAST_SORT_ONLY) != 0) != last)
            continue;
        if ((flags & GR_DRAW_FIRST_SORTS_ONLY) && !first)
            continue;
        if ((flags & GR_DRAW_SKIP_FIRST_SORTS) && first)
            continue;
        uint32_t triangles, vertices;
        if (s.geoset) {
            triangles = IGrGeosetGetIndexCount(s.geoset) / 3;
            vertices  = IGrGeosetGetVertexCount(s.geoset);
        } else {
            // A dynamic set without indices is counted as a plain triangle list: 6 vertices make 2
            // triangles.
            uint32_t indices = s.dynaset->GetIndexCount();
            vertices         = s.dynaset->GetVertexCount();
            triangles        = (indices ? indices : vertices) / 3;
        }
        if (!triangles)
            continue;
        ASSERTMSG(vertices, "vertexCount");
        s.frustumId  = frustumId;
        // Borrowed pointers without references. The model's own references keep the zones alive,
        // and its light-zone setter refuses changes while the model is queued.
        s.lightZone  = model->m_lightZone;
        s.lightZone2 = model->m_lightZone2;
        s.depth      = depth;
        ASSERTMSG(s.sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        // The queue points into the model's submodel array, so that array must not be resized
        // while queued. Its size is set only in Build and GrModelCopy.
        queues[s.sortOrder].Add(&s);
        IGrMaterialNoteTextureUse(s.material, deviceId, level, depth);
        groupTriangles[model->m_renderGroup] += float(triangles);
        IGrPerfAddCounter(GR_COUNTER_TRIANGLES_QUEUED, triangles);
        IGrPerfAddCounter(GR_COUNTER_VERTICES_QUEUED, vertices);
        ++queued;
    }
    IGrPerfAddCounter(GR_COUNTER_SUBMODELS, model->m_submodel.Count());
    IGrPerfAddCounter(GR_COUNTER_SUBMODELS_QUEUED, queued);
}

// Registered as the device's models-done hook. A model queued twice is listed twice and loses two
// counts, which keeps count and list in balance. A device that never queued anything has no list
// and is ignored.
void IGrModelReleaseRenderList(uint32_t deviceId) {
    ModelModule& m = Module();
    if (deviceId >= m.renderLists.Count())
        return;
    TArray<CIGrModel*>& list = m.renderLists[deviceId];
    for (CIGrModel* model : list) {
        ASSERTMSG(model->m_renderRefCount, "m_renderRefCount");
        --model->m_renderRefCount;
    }
    list.SetCount(0);
}

// Counts uses, so overlapping caches can hold one model. Each call needs a matching
// IGrModelsUncache, as the destructor stops on a count left over.
void IGrModelsCache(uint32_t count, const HGrModel models[]) {
    for (uint32_t i = 0; i < count; ++i)
        ++Resolve(models[i])->m_cachedCount;
}

void IGrModelsUncache(uint32_t count, const HGrModel models[]) {
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* ptr = Resolve(models[i]);
        ASSERTMSG(ptr->m_cachedCount, "m_cachedCount");
        --ptr->m_cachedCount;
    }
}

void IGrModelResetTransform(CIGrModel* model, uint32_t index) {
    GrMatrixIdentity(WorldSlot(model, index));
    // The slot was written directly, so the combiner has to be told that its results are out of
    // date.
    model->m_combiner.m_combinedDirty = 1;
}

// ---- Queries -----------------------------------------------------------------------------------

uint32_t GrModelDdiGetTag(uint32_t modelId) {
    return static_cast<CIGrModel*>(GrIdDeref(DDI_ID_MODEL, modelId))->m_tag;
}

uint32_t IGrModelGetTag(const CIGrModel* model) {
    return model->m_tag;
}

CIGrIdObject* IGrModelGetSubmodelGeometry(const CIGrModel* model, uint32_t index) {
    ASSERTMSG(index < model->m_submodel.Count(), "index < m_submodel.Count()");
    const GrSubmodel& s = model->m_submodel[index];
    return s.dynaset ? static_cast<CIGrIdObject*>(s.dynaset) : s.geoset;
}

// Takes a non-const model because pending transforms are combined on demand.
const GrMatrix* IGrModelGetSubmodelTransforms(CIGrModel* model, uint32_t submodel, uint32_t* count) {
    ASSERTMSG(submodel < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    if (model->m_combiner.m_combinedDirty)
        CombineExecute(model);
    return GrCombinerGetSubmodelTransforms(&model->m_combiner, submodel, count);
}

const GrMatrix* IGrModelGetWorldTransform(CIGrModel* model, uint32_t index) {
    return WorldSlot(model, index);
}

// Points into the model's array, so a later setter that grows the array can invalidate it.
const GrMatrix* IGrModelGetTexTransforms(const CIGrModel* model, uint32_t* count) {
    *count = model->m_texTransform.Count();
    return model->m_texTransform.Ptr();
}

const GrMatrix* IGrModelGetTexTransforms2(const CIGrModel* model, uint32_t* count) {
    *count = model->m_texTransform2.Count();
    return model->m_texTransform2.Ptr();
}

const GrSphere* IGrModelGetBounds(CIGrModel* model, uint32_t* count) {
    // Without this the spheres could still belong to earlier transforms.
    CombineExecute(model);
    *count = model->m_combiner.m_combinedTransformedBound.Count();
    return model->m_combiner.m_combinedTransformedBound.Ptr();
}

const GrSphere* GrModelGetWorldSpheres(HGrModel model, uint32_t* count) {
    return IGrModelGetBounds(Resolve(model), count);
}

// Takes the exact box of every visible geoset's transformed vertices, and the stored bound for
// dynamic sets. It visits each vertex, so its cost grows with the geometry. With no usable point
// it returns false and leaves min and max untouched.
bool GrModelGetWorldBox(HGrModel model, Vec3* min, Vec3* max) {
    CIGrModel* ptr = Resolve(model);
    CombineExecute(ptr);
    // Starting inside out lets the first point set both corners, and a box still inverted at the
    // end means no point was taken.
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    auto take = [&](const Vec3& p) {
        // One infinite or not-a-number coordinate drops the whole point, so it cannot spoil the
        // box.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return;
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    };
    for (uint32_t i = 0; i < ptr->m_submodel.Count(); ++i) {
        const GrSubmodel& s = ptr->m_submodel[i];
        if (!s.enable)
            continue;
        if (!s.geoset) {
            // A dynamic set's vertices are made at drawing time.
            if (s.dynaset && s.bound.m_sphereRadius > 0) {
                // The extent is half the box: centre 5 and extent 2 on an axis give 3 to 7.
                const Vec3& c = s.bound.m_center;
                const Vec3& e = s.bound.m_boxExtent;
                take({c.x - e.x, c.y - e.y, c.z - e.z});
                take({c.x + e.x, c.y + e.y, c.z + e.z});
            }
            continue;
        }
        uint32_t              count;
        const GrMatrix*       transforms = IGrModelGetSubmodelTransforms(ptr, i, &count);
        const CIGrGeosetData& d          = *s.geoset->m_data;
        if (!count)
            continue;
        uint32_t vertex = 0;
        for (uint32_t g = 0; g < d.m_groupVertexCount.Count(); ++g) {
            // Vertices are stored group after group, each with its own matrix: groups of 4 and 2
            // use matrix 0 for vertices 0 to 3 and matrix 1 for 4 and 5. A single matrix serves
            // all groups, and a group without one falls back to the first.
            const GrMatrix& m   = transforms[count == 1 || g >= count ? 0 : g];
            // Clamped so that group counts adding up to more than the geoset holds cannot read
            // past its vertices.
            const uint32_t  end = std::min(vertex + d.m_groupVertexCount[g], d.m_vertexCount);
            for (; vertex < end; ++vertex) {
                float p[3];
                // Copies the position from the start of the vertex, since the byte array promises
                // no float alignment.
                std::memcpy(p, d.m_vertices + size_t(vertex) * d.m_vertexSize, sizeof(p));
                take(GrMatrixTransformPoint(m, p));
            }
        }
    }
    if (!(lo.x <= hi.x))
        return false;
    *min = lo;
    *max = hi;
    return true;
}

// Writes one submodel's vertices as position and normal, moved by its combined transforms. The
// object must be a model, as the cast does not check. An index out of range, a dynamic set, or a
// lack of transforms or vertices returns false with the output array unchanged.
bool IGrModelGetSurfaceVertices(HandleObject* object, uint32_t submodel, TArray<uint8_t>* vertices) {
    CIGrModel* model = static_cast<CIGrModel*>(object);
    if (submodel >= model->m_submodel.Count() || !model->m_submodel[submodel].geoset)
        return false;
    uint32_t              count;
    const GrMatrix*       transforms = IGrModelGetSubmodelTransforms(model, submodel, &count);
    const CIGrGeosetData& d          = *model->m_submodel[submodel].geoset->m_data;
    if (!count || !d.m_vertexCount)
        return false;
    constexpr uint32_t fvf = GR_FVF_POSITION | GR_FVF_NORMAL;
    vertices->SetCount(d.m_vertexCount * GrFvfGetVertexSize(fvf));
    ConvertFvf(vertices->Ptr(), 0, fvf, d.m_vertices, d.m_vertexFvf, d.m_vertexCount, transforms, count, 1);
    return true;
}
