// A prop's model where the prop stands, for the questions a caller asks of
// its surface (the overlays cut their decals from its collision layers).
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Props/PropsPriv.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCollision.h"

// Makes a separate model on each call, at the prop's placement, and leaves the prop's own model
// alone. The handle isn't stored here. Null comes back for a bad index, a prop without a file
// name, or a failed creation.
HModel PropsGetModel(const CProps* props, uint32_t propIndex) {
    if (!props || propIndex >= props->propArray.Count())
        return nullptr;
    const IProps::Prop* prop = props->propArray[propIndex];
    if (!prop->modelData || !prop->modelData->fileName)
        return nullptr;
    HModel model = ModelCreateSimple(prop->modelData->fileName, prop->position);
    if (!model)
        return nullptr;
    ModelSetPosition(model, prop->position, prop->forward, prop->up);
    ModelSetScale(model, prop->scale);
    return model;
}

// Prefers the live model and falls back to the file. With null props or an index out of range,
// flags is left unwritten.
bool PropsGetModelFileFlags(const CProps* props, uint32_t propIndex, uint32_t* flags) {
    if (!props || propIndex >= props->propArray.Count())
        return false;
    const IProps::Prop* prop = props->propArray[propIndex];
    if (prop->model) {
        *flags = ModelGetFileFlags(prop->model);
        return true;
    }
    // Out of view the prop has no model: its file answers.
    return prop->modelData && prop->modelData->fileName && ModelFileGetFlags(prop->modelData->fileName, flags);
}

namespace {

// The array can hold a null entry, so callers test the result before using it.
IProps::Prop* PmProp(const CProps* props, uint32_t index) {
    ASSERTMSG(props, "props");
    ASSERTMSG(index < props->propArray.Count(), "index < m_count");
    return props->propArray[index];
}

// Copies the bit pattern instead of converting the value, so 0.0 and -0.0 give different results.
uint32_t PmBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

} // namespace

// Gives the name only while the prop has a model, and null otherwise, even if the file name is
// known.
const char16_t* PropsGetModelFileName(const CProps* props, uint32_t index) {
    ASSERTMSG(props, "props");
    ASSERTMSG(index < props->propArray.Count(), "index < props->propArray.Count()");
    const IProps::Prop* prop = props->propArray[index];
    return prop->model ? prop->modelData->fileName : nullptr;
}

// The animation is recorded on the prop whether or not it has a model; only an existing model is
// told at once.
void PropsPlayAnim(CProps* props, uint32_t index, uint32_t animId, uint32_t flags) {
    IProps::Prop* prop = PmProp(props, index);
    if (!prop)
        return;
    prop->animId    = animId;
    prop->animFlags = flags;
    if (prop->model)
        ModelPlayAnim(prop->model, animId, flags);
}

// Tints are shared: props with bit-identical values point to one table entry. Entry 0 must already
// be in the table, since a new entry's index is the current count and 0 is read as not found.
void PropsSetTint(CProps* props, uint32_t index, const float values[5]) {
    IProps::Prop* prop = PmProp(props, index);
    if (!prop)
        return;
    uint32_t key = 0;
    for (uint32_t k = 0; k < 5; ++k)
        key ^= PmBits(values[k]);
    // Entry 0 means no tint: even five zeros find or make an entry of their own.
    uint32_t found = 0;
    for (uint32_t i = 1; i < props->tints.Count() && !found; ++i) {
        const PropTint& t = props->tints[i];
        // The key is an XOR and ignores order, so {1,0,0,0,0} and {0,1,0,0,0} have the same one.
        // It only rejects quickly; the byte comparison decides.
        if (t.key == key && std::memcmp(t.values, values, sizeof t.values) == 0)
            found = i;
    }
    if (!found) {
        PropTint t;
        t.key = key;
        std::memcpy(t.values, values, sizeof t.values);
        found = props->tints.Count();
        props->tints.Add(t);
    }
    // The same entry means the same values, so the model's texture needn't be recoloured.
    if (found == prop->tintIndex)
        return;
    prop->tintIndex = uint16_t(found);
    if (prop->model)
        PropsApplyColor(props, prop, true);
}

// A user of 0 selects entry 0, which means no callback. Entries are looked up by user alone, so
// props given the same user share one.
void PropsSetColorCallback(CProps* props, uint32_t index, uint32_t user, PropColorCallback callback) {
    IProps::Prop* prop = PmProp(props, index);
    if (!prop)
        return;
    uint32_t found = 0;
    if (user) {
        for (uint32_t i = 1; i < props->callbacks.Count() && !found; ++i)
            if (props->callbacks[i].user == user)
                found = i;
        if (!found) {
            found = props->callbacks.Count();
            props->callbacks.Add(PropColorEntry{user, callback});
        }
    }
    // Unlike a tint, the colour is applied again even when the index hasn't changed.
    prop->callbackIndex = uint16_t(found);
    if (prop->model)
        PropsApplyColor(props, prop, false);
}

// 1 clears the tint and 2 clears the callback; any other value returns before the model is
// touched.
void PropsReset(CProps* props, uint32_t index, uint32_t what) {
    IProps::Prop* prop = PmProp(props, index);
    if (!prop)
        return;
    // The chunk gives no tint and no callback: back to entry 0, and the
    // model's texture is taken afresh from its slot.
    if (what == 1)
        prop->tintIndex = 0;
    else if (what == 2)
        prop->callbackIndex = 0;
    else
        return;
    if (prop->model) {
        HGrTexture texture = nullptr, file = nullptr;
        // Slot 2 is tried first, and slot 1 only when slot 2 has no texture.
        uint32_t   slot    = 2;
        ModelGetTexture(prop->model, slot, &texture, &file);
        if (!texture) {
            // The second query overwrites this handle, so it has to be closed first or it would
            // leak.
            if (file)
                HandleClose(HandleRecOf(file));
            file = nullptr;
            slot = 1;
            ModelGetTexture(prop->model, slot, &texture, &file);
        }
        if (texture)
            ModelUpdateBlitTexture(prop->model, slot);
        // Both handles from the last query are released here, whether or not the texture was
        // updated.
        for (HGrTexture t : {texture, file})
            if (t)
                HandleClose(HandleRecOf(t));
    }
}

void PropsUpdateBlitTexture(CProps* props, uint32_t index, uint32_t slot) {
    ASSERTMSG(props, "props");
    ASSERTMSG(index < props->propArray.Count(), "index < props->propArray.Count()");
    IProps::Prop* prop = props->propArray[index];
    if (prop->model)
        ModelUpdateBlitTexture(prop->model, slot);
}

// The result is set to 0 before anything can fail, so a caller sees 0 when the prop has no model.
bool PropsQueryAltitude(const CProps* props, uint32_t index, uint32_t layer, const Vec3& point, float maxDistance,
                        float* altitude) {
    ASSERTMSG(props, "props");
    ASSERTMSG(index < props->propArray.Count(), "propIndex < props->propArray.Count()");
    ASSERTMSG(altitude, "altitude");
    *altitude                = 0;
    const IProps::Prop* prop = props->propArray[index];
    if (!prop->model)
        return false;
    // Layers count from 0 for callers but are passed on one higher, so layer 0 asks the model for
    // 1.
    return ModelGetCollisionHeight(prop->model, point, layer + 1, maxDistance, altitude) != 0;
}
