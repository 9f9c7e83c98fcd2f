// The four chapter scenes of the pre-game screen, one per campaign chapter,
// made by their factories zero-filled and freed through Destroy.
#pragma once
#include "Client/Ui/Pregame/PreEnvironment.h"

PreEnvironment* PreChapter1Create();
PreEnvironment* PreChapter2Create();
PreEnvironment* PreChapter3Create();
PreEnvironment* PreChapter4Create();
