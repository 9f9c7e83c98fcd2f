#include "Client/Const/ConstStreak.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstStreak.inc"
static_assert(std::size(s_streakClass) == CONST_STREAKS);
}  // namespace

const ConstStreakRow* ConstStreakGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_streakClass), "index < arrsize(s_streakClass)");
    return &s_streakClass[index];
}

void ConstStreakGetMusic(uint32_t index, uint32_t* kind, uint32_t* id) {
    *kind = s_music[index].kind;
    *id   = s_music[index].id;
}

uint32_t ConstStreakGetMusicCount() {
    return uint32_t(std::size(s_music));
}
