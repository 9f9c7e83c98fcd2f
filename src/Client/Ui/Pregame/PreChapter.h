// The four chapter scenes of the pre-game screen, one per campaign chapter,
// made by their factories zero-filled and freed through Destroy.
#pragma once
#include "Client/Ui/Pregame/PreEnvironment.h"

PreEnvironment* PreChapter1Create();
PreEnvironment* PreChapter2Create();
PreEnvironment* PreChapter3Create();
PreEnvironment* PreChapter4Create();

// The scenes' wind: clock += elapsed; the direction
// (sin 2.223 t, sin (3.223 t + 0.1243123), 0) at length 5.6. Where both
// sines are 0 there is no direction to normalise: no wind.
Vec3 PreChapterWind(float* clock, float elapsed);
// A facing from an attachment's direction: z cleared and normalised; a
// vertical direction (nothing left once z is cleared) faces (0, 1, 0).
Vec3 PreChapterFacing(const Vec3& direction);
