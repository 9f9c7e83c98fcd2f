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
    ~SoundRig();
    SoundRig(const SoundRig&) = delete;
    SoundRig& operator=(const SoundRig&) = delete;

    // One frame: the clock moves by ms, the decode tasks get their service
    // passes, the listener is set where it stands, and the sound tick runs.
    void Frame(uint32_t ms = 100);
    void Run(uint32_t ms, uint32_t frameMs = 100);

    // A file in the rig's folder; its wide path.
    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes);

    static uint32_t Now();
    float listener[3] = {0, 0, 0};
    TempFolder temp;
};

// UTF-16 text with its mark, from ASCII text.
std::vector<uint8_t> SoundRigUtf16(const std::string& text);
