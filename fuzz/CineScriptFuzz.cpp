// Arbitrary bytes as a cinematic script from the server: parsed, every track
// started and played for a fixed number of frames with tokens bound to
// agents: no assertion and no frame that runs for ever.
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Prop.h"
#include "Client/Cinematic/Cli/CiCliInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    CinematicClientContext* c = CineCliContext();
    CineCliScript*          s = CineScriptParse(data, size);
    c->m_script               = s;
    for (uint32_t token = 0; token < 4; ++token)
        s->m_charTokens[token] = {token + 1, CineScriptAddString(s, u"Actor", 5)};
    s->m_flags |= CINE_FLAG_PLAYING;
    CineCameraCapture(s);
    const uint32_t tracks = uint32_t(s->m_tracks.size() < 8 ? s->m_tracks.size() : 8);
    for (uint32_t track = 0; track < tracks; ++track)
        CineScriptStartTrack(s, track, s->m_time, 0, true);
    s->m_flags |= CINE_FLAG_END;
    CineCamera camera;
    for (int frame = 0; frame < 120 && CineCliUpdate(1.0f / 30, &camera); ++frame) {
    }
    CineCliStopScript();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
