// The material code's tests draw on the recording back end in the null back
// end's place, answering as that back end does: no capability word and every
// material refused. A test may give the device a capability word (the GL ES
// back end's, say) and let materials pass.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlTex.h"
#include "support/GrDdiRecorder.h"

class MdlRig {
public:
    explicit MdlRig(uint32_t caps = 0) : recorder(GR_INTERFACE_NULL) {
        recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, DDI_UNAVAILABLE);
        device = GrDeviceCreate(GR_INTERFACE_NULL, 0, nullptr);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        SetCaps(caps);
        MdlTexInit();
    }
    ~MdlRig() {
        MdlTexShutdown();
        ModelSetAltMaterials(0);
        GrDeviceClose(device);
    }
    MdlRig(const MdlRig&)            = delete;
    MdlRig& operator=(const MdlRig&) = delete;

    void SetCaps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(caps)); }
    void AcceptMaterials(bool accept) {
        recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, accept ? DDI_OK : DDI_UNAVAILABLE);
    }

    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
};

inline void MdlClose(HGrMaterial m) {
    HandleCloseOpt(HandleRecOf(m));
}
inline void MdlClose(HGrTexture t) {
    HandleCloseOpt(HandleRecOf(t));
}
// Equal creations share one material object.
inline bool MdlSameMaterial(HGrMaterial a, HGrMaterial b) {
    return a && b && IGrMaterialFromHandle(a) == IGrMaterialFromHandle(b);
}
