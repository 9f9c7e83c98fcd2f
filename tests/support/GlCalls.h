// Wraps slots of the GL ES back end's function table for one test: each
// wrapped call is written down as text ("glViewport 0 0 64 32") and then made
// as usual, and surface creation can be made to fail. Restores the linked
// functions when it goes. One at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GlCalls {
public:
    GlCalls();
    ~GlCalls();
    GlCalls(const GlCalls&)            = delete;
    GlCalls& operator=(const GlCalls&) = delete;

    // The calls written down, in order; those whose text starts with `prefix`.
    std::vector<std::string> calls;
    std::vector<std::string> Named(const std::string& prefix) const;
    void                     Clear() { calls.clear(); }

    // The next `count` window or pbuffer surface creations answer EGL_NO_SURFACE.
    uint32_t failSurfaces = 0;
    // The next `count` vertex shader creations answer 0.
    uint32_t failVertexShaders = 0;
    // Every shader text handed to GL, in order (the text itself, not written down as a call).
    std::vector<std::string> sources;
    // Called before each draw call is made (to look at the state it draws with).
    std::function<void()> onDraw;
    // Counts of calls that are not written down.
    uint32_t swaps = 0;
};
