// Monster composites: a monster's model (optionally put together from the
// composite ids of its class), its scale and its equipped link items.
#pragma once
#include <cstdint>

#include "Client/Composite/CpsBase.h"

class CICompositeMonster : public CICompositeBase {
public:
    ~CICompositeMonster() override;
};

// A null handle (one log line) when the class's model cannot be made.
HComposite CompositeCreateMonster(AgentId agent, uint32_t monsterClass, const Vec3& parent, HModel* model,
                                  float* scale);
HComposite CompositeCreateMonsterFromFiles(uint32_t skeletonFileId, uint32_t geometryFileId, const Vec3& parent,
                                           HModel* model, float* scale);
