// The creation screens on the windowed road (KvRoad): places on the
// selection, the PvP/PvM choice and the creation states of the game window's
// 1280 x 1024 (the forms' units are its pixels, anchored to its edges; the
// cards where the carousels stand them), and the way through them a person
// takes: PvM, the chapter offered, the second profession, the other sex,
// past the appearance and the body to the name, whose type English is
// chosen from its drop list.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "support/KvRoad.h"

struct KvCreatePlaces {
    static constexpr int32_t CREATE_X = 119, CREATE_Y = 996;        // the selection's "Create Character"
    static constexpr int32_t NEXT_X = 1196, NEXT_Y = 990;           // the choice's and the states' Next; Create
    static constexpr int32_t PROFESSION_X = 528, PROFESSION_Y = 620;  // the profession page's second card
    static constexpr int32_t SEX_X = 715, SEX_Y = 610;              // the sex page's card not chosen
    static constexpr int32_t NAME_TYPE_X = 985, NAME_TYPE_Y = 678;  // the name type's drop list
    static constexpr int32_t ENGLISH_X = 985, ENGLISH_Y = 722;      // its second entry, open
    static constexpr int32_t NAME_X = 977, NAME_Y = 723;            // the name's edit box (the type English)
};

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
    // The appearance state's pickers and the body state's slider, then the name.
    for (const char* screen : {"CreateAppearance", "CreateBody", "CreateName"})
        if (!step(P::NEXT_X, P::NEXT_Y, screen))
            return false;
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
