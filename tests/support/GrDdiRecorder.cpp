/*
 * Stands in for one interface's back end. The constructor installs RecorderProc as that
 * interface's entry. Run then logs the whole call and its records, and hands the stream to
 * DdiEntryRun, which comes back through kOps into Dispatch for the answers. The ops are plain
 * functions, so they reach the live object through g_recorder, which is set for the recorder's
 * lifetime.
 */
#include "GrDdiRecorder.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDevice.h"

namespace {

GrDdiRecorder* g_recorder;

GrDdiRecorder& Recorder() {
    ASSERTMSG(g_recorder, "a GrDdiRecorder exists");
    return *g_recorder;
}

// Every context is the same token: the recorder keeps nothing per device
// beyond whether the back end would have a context.
int g_context;

uint32_t CreateContext(uint32_t device, const DdiCmdCreateContext* cmd, void** context) {
    uint32_t result = Recorder().Dispatch(device, &cmd->hdr);
    // A scripted failure leaves the context unset, so HasContext stays false for the device. On
    // success the token's address serves only as a non-null mark.
    if (result == DDI_OK)
        *context = &g_context;
    return result;
}

void DestroyContext(void*) {}

uint32_t Dispatch(void*, uint32_t device, const DdiCommand* cmd) {
    return Recorder().Dispatch(device, cmd);
}

const DdiBackEndOps kOps = {CreateContext, DestroyContext, Dispatch};

uint32_t RecorderProc(uint32_t device, uint32_t bytes, const void* stream) {
    return Recorder().Run(device, bytes, stream);
}

}  // namespace

void GrDdiRecorderFailNullSlot() {
    FATAL("the callback slot is not filled");
}

GrDdiRecorder::GrDdiRecorder(uint32_t interfaceId)
    : m_interfaceId(interfaceId), m_backEnd(&kOps) {
    ASSERTMSG(!g_recorder, "one GrDdiRecorder at a time");
    g_recorder = this;
    m_previous = GrDeviceSetDdiProc(interfaceId, RecorderProc);
    GrDeviceResetInterfaceChoice();
}

GrDdiRecorder::~GrDdiRecorder() {
    // The previous entry goes back first, so RecorderProc is no longer installed when g_recorder
    // becomes null.
    GrDeviceSetDdiProc(m_interfaceId, m_previous);
    GrDeviceResetInterfaceChoice();
    g_recorder = nullptr;
}

uint32_t GrDdiRecorder::Run(uint32_t device, uint32_t bytes, const void* stream) {
    GrDdiCall call{};
    call.device = device;
    call.stream.assign(static_cast<const uint8_t*>(stream),
                       static_cast<const uint8_t*>(stream) + bytes);
    // An index, not a reference: a nested Run from onRecord can grow calls and move its elements.
    size_t index = calls.size();
    calls.push_back(std::move(call));
    // Every record is logged, also those the entry answers without a context;
    // the walk asserts the framing before anything reads a record.
    const uint8_t* cursor = static_cast<const uint8_t*>(stream);
    for (uint32_t left = bytes; left;) {
        const auto* cmd     = reinterpret_cast<const DdiCommand*>(cursor);
        uint32_t    advance = DdiRecordAdvance(cmd, left);
        // The empty loop runs only for the walk's framing checks. Inner records are not logged
        // separately; they stay within the batch's bytes.
        if (cmd->type == DDI_CMD_DRAW_BATCH) {
            DdiBatchWalk walk(reinterpret_cast<const DdiCmdDrawBatch*>(cmd));
            while (walk.Next()) {
            }
        }
        GrDdiRecord record;
        record.device = device;
        record.bytes.assign(cursor, cursor + advance);
        records.push_back(std::move(record));
        cursor += advance;
        left -= advance;
    }
    // Tests hand devices between threads (an event context's worker ends
    // one); the recorder does not hold them to the first caller.
    m_backEnd.threadId  = 0;
    uint32_t result     = DdiEntryRun(&m_backEnd, device, bytes, stream);
    calls[index].result = result;
    return result;
}

// Output fields are filled before the answer is chosen, so they are written even when the script
// reports a failure. A queued one-time answer wins over the standing one, and onRecord can
// override both. With AnswerOnce(t, 5) and Answer(t, 7), the first record of type t gives 5 and
// later ones 7. If onRecord returns 9, the result is 9, yet the 5 is still used up.
uint32_t GrDdiRecorder::Dispatch(uint32_t device, const DdiCommand* cmd) {
    switch (cmd->type) {
    case DDI_CMD_ADAPTER_INFO: {
        auto* info = reinterpret_cast<const DdiCmdAdapterInfo*>(cmd);
        if (info->caps)
            *info->caps = adapterFlags;
        break;
    }
    case DDI_CMD_GET_WINDOW:
        *reinterpret_cast<const DdiCmdGetWindow*>(cmd)->window = window;
        break;
    case DDI_CMD_READ_PIXELS: {
        auto*    read       = reinterpret_cast<const DdiCmdReadPixels*>(cmd);
        uint32_t dstSize[2] = {read->width, read->height};
        read->copy(read->bits, read->format, dstSize, readSource, readSourceFormat, readSourceSize,
                   readSourcePitch);
        break;
    }
    default:
        break;
    }

    uint32_t result = DDI_OK;
    auto     once   = m_once.find(cmd->type);
    if (once != m_once.end() && !once->second.empty()) {
        result = once->second.front();
        once->second.erase(once->second.begin());
    } else if (auto standing = m_answers.find(cmd->type); standing != m_answers.end()) {
        result = standing->second;
    }
    if (onRecord) {
        uint32_t custom = onRecord(device, cmd);
        if (custom != kNoAnswer)
            result = custom;
    }
    return result;
}

// Returns copies, which outlive a Clear. Records inside a batch are not found here, only the batch
// itself.
std::vector<GrDdiRecord> GrDdiRecorder::OfType(uint32_t type) const {
    std::vector<GrDdiRecord> out;
    for (const GrDdiRecord& r : records)
        if (r.Type() == type)
            out.push_back(r);
    return out;
}

std::vector<uint32_t> GrDdiRecorder::Types() const {
    std::vector<uint32_t> out;
    for (const GrDdiRecord& r : records)
        out.push_back(r.Type());
    return out;
}

bool GrDdiRecorder::HasContext(uint32_t device) const {
    // The count is tested first because a device id may lie beyond the contexts held so far.
    return device < m_backEnd.contexts.Count() && m_backEnd.contexts[device];
}
