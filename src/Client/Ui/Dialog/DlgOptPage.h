// The option pages built on the layout builder: each fills `layout` and
// leaves arranging and measuring to it.
#pragma once
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Engine/Controls/CtlLayout.h"

class DlgOptLayoutPage : public UiCtlInstance {
public:
    void OnFrameArrange(uintptr_t p) override {
        const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(p);
        layout.Arrange({0, 0, a.contentWidth, a.contentHeight});
    }
    void OnFrameMeasure(uintptr_t p) override {
        const auto& m   = *reinterpret_cast<const FrameMsgMeasure*>(p);
        FrameSize   own = {0, 0};
        layout.Measure(&own, {m.availWidth, m.availHeight});
        if (own.width > 0 || own.height > 0)
            *m.result = own;
    }

    Ui::CLayout layout;

protected:
    ~DlgOptLayoutPage() = default;

    // A child whose size changed asks for one layout pass after this message
    // (a zero-delay timer); RelayoutDue answers that timer.
    void RelayoutSoon() {
        if (m_relayoutPending)
            return;
        m_relayoutPending = true;
        FrameSetTimer(m_frameId, 0, 0.0f);
    }
    void RelayoutDone() {
        m_relayoutPending = false;
        FrameInvalidateLayout(m_frameId);
    }
    // The page's column, and inside it the mobile interface's inset column;
    // true when the inset is open (EndInset closes it).
    bool BeginPage() {
        using L = Ui::CLayout;
        layout.Clear();
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
        const bool inset = FeatureIsEnabled(FEATURE_MOBILE_HUD) != 0;
        if (inset)
            layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
        return inset;
    }
    void EndInset(bool inset) {
        if (inset)
            layout.End();
    }

private:
    bool m_relayoutPending = false;
};
