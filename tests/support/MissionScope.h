// The current mission while the scope lives (a test's map kind and flags);
// the one before comes back after.
#pragma once
#include "Client/Mission/Cli/MsCliInt.h"

class MissionScope {
public:
    explicit MissionScope(MissionId id) : m_kept(MissionCliContext()->m_missionId) { Set(id); }
    ~MissionScope() { MissionCliContext()->m_missionId = m_kept; }
    MissionScope(const MissionScope&)            = delete;
    MissionScope& operator=(const MissionScope&) = delete;
    void Set(MissionId id) { MissionCliContext()->m_missionId = id; }

private:
    MissionId m_kept;
};
