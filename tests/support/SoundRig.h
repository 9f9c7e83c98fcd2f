// The sound engine on the mute device (or a device in its place) with a test
// clock; decode tasks are serviced on the test's own thread, frame by frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Sound/SndDevice.h"
#include "TempFolder.h"

class SoundRig {
public:
    // categories: the category init file's text (UTF-8, written as UTF-16), or
    // null for none. mute: a device setting 3 opens in place of the mute device.
    explicit SoundRig(const char* categories = nullptr, ISoundDevice* mute = nullptr, uint32_t memoryMb = 1024);
    // The engine started by a start-up of its own (the client's) in place of
    // the rig's device setting, categories and SoundInit.
    struct Start {
        void (*start)();
    };
    explicit SoundRig(Start start);
    ~SoundRig();
    SoundRig(const SoundRig&) = delete;
    SoundRig& operator=(const SoundRig&) = delete;

    // One frame: the clock moves by ms, the decode tasks get their service
    // passes, the listener is set where it stands and as it faces, and the
    // sound tick runs.
    void Frame(uint32_t ms = 100);
    void Run(uint32_t ms, uint32_t frameMs = 100);

    // A file in the rig's folder; its wide path.
    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes);

    static uint32_t Now();
    // false: the caller's world places the listener (a map's view does), and
    // a frame leaves it where that put it.
    bool  listen      = true;
    float listener[3] = {0, 0, 0};
    float facing[3]   = {0, 1, 0};
    TempFolder temp;

private:
    static void UseTestClock(uint32_t memoryMb);
    static void UseDefaultMix();
};

// UTF-16 text with its mark, from ASCII text.
std::vector<uint8_t> SoundRigUtf16(const std::string& text);
