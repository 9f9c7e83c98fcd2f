// The file playback source: a recording file read whole and offered to its
// context's stream queue as the replay takes it.
#pragma once
#include "Engine/Event/EvtRec.h"

#include <cstddef>

EvtPlaybackSource* EvtFileCreate(const char16_t filename[]);
// A recording already in memory (copied), named for the log.
EvtPlaybackSource* EvtFileCreateFromBytes(const char16_t name[], const void* data, size_t bytes);
