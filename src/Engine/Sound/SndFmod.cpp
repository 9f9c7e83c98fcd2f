// The FMOD back end. The kit does not exist on this system, so no call reaches
// it: the device keeps its settings, and its Open fails as a failed creation
// of the kit's system does, with the back end's own line.
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndDevice.h"

namespace {

class CFModDevice final : public SndNullDevice {
public:
    bool HasFailed() override { return m_failed; }
    // Nothing was found in a driver's caps: level 0 and stereo.
    int GetEaxLevel() override { return m_capsEaxLevel < m_maxEaxLevel ? m_capsEaxLevel : m_maxEaxLevel; }
    int GetSpeakerLayout() override { return m_forceStereo ? 0 : m_speakerLayout; }
    bool Open() override {
        LogMsg(LOG_ERROR, "Unable to initialize FMod.");
        return false;
    }
    void SetMaxEaxLevel(int level) override { m_maxEaxLevel = level; }
    void SetForceStereo(int force) override { m_forceStereo = force; }
    void ClearFailed() override { m_failed = false; }

private:
    int  m_capsEaxLevel = 0;
    int  m_maxEaxLevel = 3;
    int  m_speakerLayout = 0;
    int  m_forceStereo = 0;
    bool m_failed = false;
};

}  // namespace

ISoundDevice* FModDevice() {
    static CFModDevice s_device;
    return &s_device;
}
