// The skill list's regrouping: a list of 1,000 entries on the tests' control
// rig (GL ES on llvmpipe) switched between two sort methods, each switch
// collecting every entry, removing the groups, adding the entries back and
// sorting groups and entries, then one layout pass; beside a floor that
// stable-sorts the same 1,000 records by group key and decoded name. Goal:
// within 20 times the floor and under one 60 Hz frame (16.7 ms). The entries'
// frames are kept: each moves, with its image, stats and name, from its old
// group to its new one (FrameSetParent), in the order of the new groups and
// then by name (each ordered add then compares once), and is laid out again
// there; the group sets its header's counted text once per regroup rather
// than per entry, and a new group starts at the page's width (at the
// screen's, every row was arranged twice). Rows are measured and placed by
// the first of their list, and the frames of entries the list's view clips
// out are laid out only once they can be seen. The moves' layout requests
// go up the tree once a group (a batch of layout requests), the regroup
// numbers each entry's copy itself, a group answers the measure it was just
// given again, and the lists read their items from the frame links. What is
// left is mostly the moves themselves (the code tables, the entries' own
// messages) and making the new groups with their headers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"
#include "support/ArchiveFiles.h"
#include "support/CtlRig.h"

namespace {

constexpr uint32_t kEntries = 1000;

struct SkBenchRecord {
    uint32_t       key;
    std::u16string name;
};

void BM_SkillListRegroup1000(benchmark::State& state) {
    PrefInit();
    CtlRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("no GL device");
        return;
    }
    // The skill images look their art up in the archive (an empty one here).
    HArchive archive = ArchiveOpenDefault(rig.folder.PathW("Kv.dat"), rig.context->prop);
    PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 0);
    // The view mode: 0 large icons (one child an entry), 2 rows (up to eight).
    PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, int32_t(state.range(0)));
    const FrameId list = FrameCreate(0, GM_CTL_SKILL_LIST_STYLE_NO_CARD, 1, GmCtlSkListProc, 0, nullptr);
    FrameSetRect(list, {0, 0}, {300, 700});
    for (SkillId s = 1; s <= kEntries; ++s) {
        const GmCtlSkListEntryRecord rec{s, 0};
        FrameSendMsg(list, FRAME_MSG_EX + 1, reinterpret_cast<uintptr_t>(&rec), 0);
    }
    rig.Step();
    rig.Step();
    uint32_t turn = 0;
    for (auto _ : state) {
        PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, turn++ % 2 ? 0 : 2);
        FrameLayoutPass();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
    FrameDestroy(list);
    if (archive)
        ArchiveCloseDefault(archive, nullptr);
}
BENCHMARK(BM_SkillListRegroup1000)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// The floor: the same records (the cost group's key and a name of the
// length of the skills' names) sorted by key, then by name.
void BM_SkillListRegroupFloor(benchmark::State& state) {
    std::vector<SkBenchRecord> records;
    for (SkillId s = 1; s <= kEntries; ++s) {
        const SkillData* row = ConstSkillGet(s);
        std::u16string   name(u"Skill ");
        for (char c : std::to_string((s * 7919u) % 10007u))
            name.push_back(char16_t(c));
        records.push_back({row->energyIndex * 0x100u + row->adrenaline, name});
    }
    for (auto _ : state) {
        std::vector<SkBenchRecord> copy = records;
        std::stable_sort(copy.begin(), copy.end(), [](const SkBenchRecord& a, const SkBenchRecord& b) {
            if (a.key != b.key)
                return a.key < b.key;
            return StrCmp(a.name.c_str(), b.name.c_str()) < 0;
        });
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_SkillListRegroupFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
