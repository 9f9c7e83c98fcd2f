// The game's constant tables: read-only data compiled into the program, one
// module per subject, each reached only through its accessors. An accessor
// asserts its index against the table (a caller's error, never data from
// outside); a few give a fallback instead, as their headers say.
//
// Other parts of the program know some accessors by other names:
//   ConstGetWeeklyBonusA/B         = ConstCharGetWeeklyA/B
//   ConstDyeGetStarterColor        = ConstItemColorGetChoice
//   ConstChapterGetTitle           = ConstChapterGetName
//   ConstChapterGetLabel           = ConstChapterGetInfoName
//   ConstChapterGetGroupName       = ConstChapterGetAccessName
//   ConstCharGetProfessionCardName = ConstCharGetProfessionName2
//   ConstMapAllowsAllSkills        = ConstSealedDeckIsOpenMap
//   ConstCostumeFindBodySet        = ConstCostumeFindBody
//   ConstCostumeGetBodyPiece       = ConstCostumeGetBodyPart
//   ConstCostumeFindHatSet         = ConstCostumeFindHat
//   ConstCostumeGetHat             = ConstCostumeGetHatPart
//   ConstMusicGetTheme             = ConstStreakGetMusic
//   ConstGuildGetServiceCost       = ConstGuildGetService
//   ConstSkillGetValueAtRank       = ConstSkillScaleValue (the pair as two values)
#pragma once
#include <cstdint>

#include "Client/Const/ConstAccount.h"
#include "Client/Const/ConstAttrib.h"
#include "Client/Const/ConstAura.h"
#include "Client/Const/ConstChapter.h"
#include "Client/Const/ConstColorHair.h"
#include "Client/Const/ConstColorSkin.h"
#include "Client/Const/ConstComposite.h"
#include "Client/Const/ConstCostume.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Const/ConstEula.h"
#include "Client/Const/ConstFeat.h"
#include "Client/Const/ConstFont.h"
#include "Client/Const/ConstGlow.h"
#include "Client/Const/ConstGuild.h"
#include "Client/Const/ConstHero.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/ConstNpcBang.h"
#include "Client/Const/ConstObserve.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Const/ConstStore.h"
#include "Client/Const/ConstStreak.h"
#include "Client/Const/ConstText.h"
#include "Client/Const/ConstTitle.h"
#include "Client/Const/ConstTournament.h"
#include "Client/Const/ConstTxtEmb.h"
#include "Client/Const/ConstTxtStyle.h"
#include "Client/Const/ConstWorld.h"
#include "Client/Const/ConstWorldMap.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Const/Programmer/ConstSealedDeck.h"
#include "Client/Const/Programmer/ConstTime.h"
#include "Client/Const/Tool/ConstItemColor.h"
