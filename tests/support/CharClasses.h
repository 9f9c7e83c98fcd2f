// The character client's classes as the agent views' fixtures give them:
// one player class (index 0: a profession, sex 0) and the set's monster
// class (index 1), in the current context's character client.
#pragma once
#include <cstdint>

#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "content/ContentPlayerParts.h"
#include "support/CharAppearance.h"

inline void CharClassesSet(uint32_t profession) {
    CharCliContext* cli = CharCliGetContext();
    cli->playerArray.SetCount(1);
    cli->playerArray[0].data[3] = CharAppearanceOf({0, 0, 0, profession, 0, 0, 0, 0});
    const ContentMonsterClass monster = ContentMonsterClassGet();
    cli->monsterClassArray.SetCount(2);
    CharCliMonsterClass& c = cli->monsterClassArray[1];
    c.classData[0]         = monster.modelFile;
    c.classData[1]         = monster.skinFile;
    c.classData[2]         = 0x64000000;
    c.classData[4]         = 0x4;
    c.classData[7]         = 9;
    for (uint32_t id : monster.compositeIds)
        c.compositeIds.Add(id);
}
