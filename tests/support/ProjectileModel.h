// The effect rows' models, and whether the model file of a name is a projectile the agent view can fly:
// read by the model loader from the archive in place (an in-memory one, or
// the default archive), it has geometry, the sequence a launch plays and the
// two points a streak is drawn between.
#pragma once
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvStreak.h"
#include "Client/Const/ConstEffect.h"
#include "Engine/Model/ModelLoad.h"
#include "Engine/Model/ModelRecord.h"

// "" for a projectile, else what it lacks.
inline std::string ProjectileModelLacks(const char16_t name[]) {
    ModelGeomRecord* geom = nullptr;
    ModelSkelRecord* skel = nullptr;
    ModelFileLoad(name, &geom, &skel, nullptr);
    if (!geom || !skel)
        return "no records";
    ModelRecordTake(geom);
    ModelRecordTake(skel);
    std::string lacks;
    if (geom->m_geosets.empty())
        lacks += " geometry";
    if (std::none_of(skel->m_sequences.begin(), skel->m_sequences.end(),
                     [](const ModelSequence& q) { return q.id == AV_PROJ_SEQUENCE; }))
        lacks += " the launch's sequence";
    if (std::count_if(skel->m_attachPoints.begin(), skel->m_attachPoints.end(),
                      [](const ModelAttachPoint& a) { return a.key == AV_STREAK_EDGE_ATTACH; }) != 2)
        lacks += " the streak's two edges";
    ModelRecordRelease(geom, true);
    ModelRecordRelease(skel, true);
    return lacks;
}

// The model files the game's effect rows name (their projectiles).
inline std::set<uint32_t> EffectRowModels() {
    std::set<uint32_t> models;
    for (uint32_t i = 0; i < CONST_EFFECTS; ++i)
        for (uint32_t id : {ConstEffectGet(i)->model, ConstEffectGet(i)->altModel})
            if (id)
                models.insert(id);
    return models;
}
