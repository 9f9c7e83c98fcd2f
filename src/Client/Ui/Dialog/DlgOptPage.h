// The option pages built on the layout builder: each fills `layout` and
// leaves arranging and measuring to it.
#pragma once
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
};
