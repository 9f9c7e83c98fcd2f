// The creation screens on the windowed road (KvRoad): places on the
// selection, the PvP/PvM choice and the creation states of the game window's
// 1280 x 1024 (the forms' units are its pixels, anchored to its edges or
// centred with an offset from the centre; the
// cards where the carousels stand them), and the way through them a person
// takes: PvM, the chapter offered, the second profession, the other sex,
// the smallest build and a cell of each appearance picker (the start's
// appearance is drawn at random), the name, whose type English is chosen
// from its drop list.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "support/KvRoad.h"
#include "support/KvRoadPicture.h"

struct KvCreatePlaces {
    static constexpr int32_t CREATE_X = 119, CREATE_Y = 996;        // the selection's "Create"
    static constexpr int32_t NEXT_X = 1196, NEXT_Y = 990;           // the choice's and the states' Next; Create
    static constexpr int32_t BACK_X = 84, BACK_Y = 990;             // the states' Back
    static constexpr int32_t PROFESSION_X = 416, PROFESSION_Y = 536;  // the profession page's second card
    static constexpr int32_t SEX_X = 503, SEX_Y = 526;              // the sex page's card not chosen
    static constexpr int32_t NAME_TYPE_X = 623, NAME_TYPE_Y = 678;  // the name type's drop list
    static constexpr int32_t ENGLISH_X = 623, ENGLISH_Y = 722;      // its second entry, open
    static constexpr int32_t NAME_X = 615, NAME_Y = 723;            // the name's edit box (the type English)
};

// The appearance drawn when creation starts is random (hair, skin, face and
// build): the road picks each itself so that its pictures do not depend on
// the draw. The pickers stand in two columns from the bottom (hair style over
// hair colour on the left, skin colour over face on the right), each 308 wide
// with 73-pixel rows under a 27-pixel band; for this set, sex and profession
// they hold 1, 4, 2 and 1 rows. The second cell of each (top row) is picked.
struct KvAppearanceCells {
    static constexpr int32_t LEFT_X = 62 + 73, RIGHT_X = 994 + 73;  // the second cell's centre
    static constexpr int32_t HAIR_STYLE_Y = 591, HAIR_COLOUR_Y = 731, SKIN_Y = 737, FACE_Y = 950;
};

// A pick refills the other pickers' cells (each shows the character with
// it); their places stay, so the cells are pressed in turn. Only the picker
// that holds the selection shows its cells: the pointer takes it there, and
// the cells fade in over frames of their own, so the press waits for the
// screen to settle (a press while they faded in was sometimes not taken).
inline bool KvCreatePickAppearance(KvRoad& road) {
    using C = KvAppearanceCells;
    const int32_t cells[4][2] = {
        {C::LEFT_X, C::HAIR_STYLE_Y}, {C::LEFT_X, C::HAIR_COLOUR_Y}, {C::RIGHT_X, C::SKIN_Y}, {C::RIGHT_X, C::FACE_Y}};
    for (const auto& cell : cells) {
        Shot shot;
        if (!road.MoveTo(cell[0], cell[1]) || !road.WaitForSettledScreen(&shot, 0.5) || !road.Click(cell[0], cell[1]))
            return false;
    }
    return road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
}

// The body slider in a picture: the centre of its thumb (the slider's own
// grey, 8 x 16 upright) and the bottom of its track below it (the track's
// light grey, or the thumb standing at that end); false when no thumb shows.
inline bool KvFindSliderThumb(const Shot& shot, int32_t* x, int32_t* y, int32_t* bottom) {
    constexpr uint32_t THUMB = 0x808080, TRACK = 0xC8C8C8;
    constexpr int32_t  W = 8, H = 16;
    for (int32_t y0 = 0; y0 + H <= shot.h; ++y0)
        for (int32_t x0 = 0; x0 + W <= shot.w; ++x0) {
            bool all = true;
            for (int32_t dy = 0; dy < H && all; ++dy)
                for (int32_t dx = 0; dx < W && all; ++dx)
                    all = shot.At(x0 + dx, y0 + dy) == THUMB;
            if (!all)
                continue;
            *x = x0 + W / 2;
            *y = y0 + H / 2;
            // The track's grey comes out a level or so off in the picture.
            auto near = [](uint32_t a, uint32_t b) {
                for (int s = 0; s < 24; s += 8)
                    if (std::abs(int32_t((a >> s) & 0xFF) - int32_t((b >> s) & 0xFF)) > 4)
                        return false;
                return true;
            };
            auto on = [&](int32_t yy) {
                return yy < shot.h && (near(shot.At(*x, yy), TRACK) || shot.At(*x, yy) == THUMB);
            };
            for (*bottom = y0 + H - 1; on(*bottom + 1); ++*bottom) {
            }
            return true;
        }
    return false;
}

// The build picked as a person picks it: the thumb dragged down past the
// track's end, which leaves it at the smallest build whatever the start.
// The slider stands beside the character and moves as the build changes
// it; the thumb is looked at again afterwards, and dragged again while it
// does not stand at the track's bottom.
inline bool KvCreatePickBuild(KvRoad& road) {
    for (int i = 0; i < 4; ++i) {
        Shot    shot;
        int32_t x = 0, y = 0, bottom = 0;
        if (!road.WaitForSettledScreen(&shot, 0.5))
            return false;
        if (!KvFindSliderThumb(shot, &x, &y, &bottom)) {
            KvKeepPicture(shot, "create", "NoSliderThumb");
            return false;
        }
        // The track comes out a row or two longer than the thumb's travel.
        if (i > 0 && bottom - (y + 7) <= 2) {
            std::printf("[ create ] the build's thumb at its track's bottom after %d drag(s)\n", i);
            return true;
        }
        if (i == 3) {
            KvKeepPicture(shot, "create", "SliderNotAtBottom");
            return false;
        }
        // The pointer is parked again: left on the slider it hides the thumb.
        if (!road.Drag(x, y, x, std::min(bottom + 60, shot.h - 8), 1) || !road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y))
            return false;
    }
    return false;
}

// From the selection to the name state, each screen once it has settled
// handed to `shown` with its name ("CreateChoice", "CreateChapter",
// "CreateProfession", "CreateAppearance", "CreateBody", "CreateName"; the
// sex page is not: its chosen card's glow pulses, and pictures of it a run
// apart differed by 71 levels in a block). Behind the choice, chapter and profession pages the scene turns by
// itself from the moment creation starts (milestone "creation started"), so
// the caller pictures those at set times after it; false when a step failed.
inline bool KvCreateToName(KvRoad& road, const std::function<void(const char screen[])>& shown) {
    using P = KvCreatePlaces;
    auto step = [&](int32_t x, int32_t y, const char screen[]) {
        if (!road.ClickSettled(x, y))
            return false;
        if (screen && shown)
            shown(screen);
        return true;
    };
    if (!step(P::CREATE_X, P::CREATE_Y, "CreateChoice") || !road.ClickSettled(P::NEXT_X, P::NEXT_Y) ||
        !road.WaitForMilestone("creation frame created"))
        return false;
    if (shown)
        shown("CreateChapter");
    if (!step(P::NEXT_X, P::NEXT_Y, "CreateProfession") || !step(P::PROFESSION_X, P::PROFESSION_Y, nullptr) ||
        !step(P::NEXT_X, P::NEXT_Y, nullptr) || !step(P::SEX_X, P::SEX_Y, nullptr))
        return false;
    // The build first (the appearance state shows the character at it):
    // past the appearance to the body state's slider and back; then the
    // appearance state's pickers, the body state again and the name.
    if (!road.ClickSettled(P::NEXT_X, P::NEXT_Y) || !road.ClickSettled(P::NEXT_X, P::NEXT_Y) ||
        !KvCreatePickBuild(road) || !road.ClickSettled(P::BACK_X, P::BACK_Y) || !KvCreatePickAppearance(road))
        return false;
    if (shown)
        shown("CreateAppearance");
    // Each state glides the camera to its own framing of the character, on a
    // loaded machine over many seconds of frames that come late: a screen
    // that looks settled between two of them is not yet the state's, so the
    // picture waits for the program to say the camera arrived.
    for (const char* screen : {"CreateBody", "CreateName"}) {
        const double clicked = KvNowMs();
        if (!road.ClickSettled(P::NEXT_X, P::NEXT_Y) || !road.WaitForMilestoneSince("creation camera at rest", clicked))
            return false;
        if (shown)
            shown(screen);
    }
    return true;
}

// English chosen from the name type's drop list; `open` is called while
// the list is open.
inline bool KvCreateChooseEnglish(KvRoad& road, const std::function<void()>& open = nullptr) {
    if (!road.ClickSettled(KvCreatePlaces::NAME_TYPE_X, KvCreatePlaces::NAME_TYPE_Y))
        return false;
    if (open)
        open();
    return road.ClickSettled(KvCreatePlaces::ENGLISH_X, KvCreatePlaces::ENGLISH_Y);
}

// A name typed afresh into an edit box at (x, y).
inline bool KvRetype(KvRoad& road, int32_t x, int32_t y, const std::string& text) {
    return road.Click(x, y) && road.Key("End") && road.Key("BackSpace", 24) && road.Type(text) &&
           road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
}

// Create pressed as a person presses it (the pointer rests on it first); the
// moment of the press in *clickMs.
inline bool KvCreatePress(KvRoad& road, double* clickMs) {
    if (!road.MoveTo(KvCreatePlaces::NEXT_X, KvCreatePlaces::NEXT_Y))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    *clickMs = KvNowMs();
    return road.Click(KvCreatePlaces::NEXT_X, KvCreatePlaces::NEXT_Y) && road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
}
