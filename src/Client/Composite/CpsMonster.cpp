/*
 * Wraps a monster's model in a composite object and gives the caller the composite's handle and,
 * if asked, a second handle to the model. One way takes the model from the monster cache and
 * scales it by the agent's appearance; the other builds it from a skeleton file and an optional
 * geometry file. Both set the outputs to null and 1 first, so a failure leaves them defined.
 */
#include "Client/Composite/CpsMonster.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsCache.h"

namespace {

constexpr uint32_t MODEL_CATEGORY_COMPOSITE = 1;
constexpr uint32_t SCALE_UNIT               = 100;

// Hands out the composite's first handle, and a second one to its model.
HComposite Finish(CICompositeMonster* composite, HModel* model) {
    HComposite handle = CompositeHandleCreate(composite, "HComposite");
    // The composite keeps its own handle, so the caller has to close this one separately.
    if (model)
        *model = HModel(HandleDuplicate(HandleRecOf(composite->m_model)));
    return handle;
}

} // namespace

CICompositeMonster::~CICompositeMonster() = default;

HComposite CompositeCreateMonster(AgentId agent, uint32_t monsterClass, const Vec3& parent, HModel* model,
                                  float* scale) {
    if (model)
        *model = nullptr;
    if (scale)
        *scale = 1.0f;
    HModel made = CompositeCacheCreateMonsterModel(agent, monsterClass, parent);
    if (!made)
        return nullptr;
    auto* composite    = new CICompositeMonster;
    composite->m_model = made;
    // The top byte of the appearance is the scale in percent: 0x78 is 120 and gives a factor of
    // 1.2.
    uint32_t percent   = CharCliAgentGetAppearance(agent) >> 24;
    float    factor    = float(percent) * 0.01f;
    // A scale byte of 0 (from the server, or a player's appearance when a
    // player turns into a creature) is no scale a model takes: the caller
    // gets 0 and keeps its own.
    if (percent != SCALE_UNIT && percent != 0)
        ModelSetScale(made, factor);
    else if (percent == SCALE_UNIT)
        factor = 1.0f;
    if (scale)
        *scale = factor;
    return Finish(composite, model);
}

HComposite CompositeCreateMonsterFromFiles(uint32_t skeletonFileId, uint32_t geometryFileId, const Vec3& parent,
                                           HModel* model, float* scale) {
    if (model)
        *model = nullptr;
    if (scale)
        *scale = 1.0f;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(skeletonFileId, name);
    HModel made = nullptr;
    // With a geometry file the model starts as a bare skeleton and gets that one geometry.
    if (geometryFileId) {
        made = ModelCreateFromSkeleton(name, parent, 0, nullptr);
        if (made)
            ModelRecombineIds(made, 1, &geometryFileId, nullptr);
    }
    // Reached without a geometry file, or when the skeleton gave no model: the file is then loaded
    // as a whole model.
    if (!made)
        made = ModelCreate(name, parent, 0, nullptr);
    if (!made) {
        LogMsg(LOG_ERROR, "Composite of skeleton file %#x could not be created", skeletonFileId);
        return nullptr;
    }
    ModelSetCategory(made, MODEL_CATEGORY_COMPOSITE);
    auto* composite    = new CICompositeMonster;
    composite->m_model = made;
    return Finish(composite, model);
}
