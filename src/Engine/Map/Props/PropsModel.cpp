// A prop's model where the prop stands, for the questions a caller asks of
// its surface (the overlays cut their decals from its collision layers).
#include "Engine/Map/Props/Props.h"
#include "Engine/Model/MdlApi.h"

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
