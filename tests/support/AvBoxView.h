// An agent view drawn as a graphics model the test owns (a box, say),
// appended to the render list at each pass it is opaque in, with a pick bias
// of its own from its flag test.
#pragma once
#include <cstdint>

#include "Client/AgentView/AvAgent.h"

class AvBoxView final : public CAvAgent {
public:
    AvBoxView(AgentId id, HGrModel box, uint32_t bias = 0) : CAvAgent(id, AV_TYPE_GADGET), m_box(box), m_bias(bias) {}
    uint32_t TestFlags(uint32_t mask, uint32_t* extra) override {
        uint32_t pass = CAvAgent::TestFlags(mask, extra);
        if (extra)
            *extra = m_bias;
        return pass;
    }
    bool Render(bool, float, TArray<HGrModel>* list) override {
        UpdateOpacity();
        if (!m_box || !m_opacity)
            return false;
        m_flags |= AV_FLAG_DRAWN;
        list->Add(reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf(m_box))));
        return true;
    }

private:
    HGrModel m_box;
    uint32_t m_bias;
};
