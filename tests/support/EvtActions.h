// Work a test hands to an event context it drives itself: queued on the
// test's thread, run in order on the context's next pass (its tick handler).
#pragma once
#include <deque>
#include <functional>

using EvtActionQueue = std::deque<std::function<void()>>;

// Runs every queued action, those queued while running too.
inline void EvtRunActions(EvtActionQueue* queue) {
    while (!queue->empty()) {
        std::function<void()> action = std::move(queue->front());
        queue->pop_front();
        action();
    }
}
