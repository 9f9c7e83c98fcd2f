/*
 * Takes a packed stream of command records, checks each record's size and hands it to a back end's
 * operations, while keeping the table of contexts by device index. DdiEntryRun is the way in: it
 * latches the thread, grows the table, and for each record calls DdiRecordAdvance before
 * DdiDispatch, so that bounds are checked before a handler reads the fields. DdiDispatch creates,
 * looks up and destroys contexts and forwards other records. A batch passes through as one record;
 * DdiBatchWalk steps through its inner records with the same checks.
 */
#include "Engine/Gr/GrDdi.h"

#include "Base/Os/ErrDump.h"

// Gives the fixed part only; planes or words that follow a record are checked in DdiRecordCheck.
// Records with pointers grow with the pointer size: a draw item is 52 bytes with 8-byte pointers.
uint32_t DdiCommandMinBytes(uint32_t type) {
    switch (type) {
    case DDI_CMD_CLEAR:             return sizeof(DdiCmdClear);
    case DDI_CMD_CLIP_PLANES:       return sizeof(DdiCmdClipPlanes);
    case DDI_CMD_COPY_TO_TEXTURE:   return sizeof(DdiCmdCopyToTexture);
    case DDI_CMD_SET_CURSOR:        return sizeof(DdiCmdSetCursor);
    case DDI_CMD_DISABLE_CAPS:      return sizeof(DdiCmdDisableCaps);
    case DDI_CMD_GET_ADAPTER_NAME:  return sizeof(DdiCmdGetAdapterName);
    case DDI_CMD_GET_WINDOW:        return sizeof(DdiCmdGetWindow);
    case DDI_CMD_FOG:               return sizeof(DdiCmdFog);
    case DDI_CMD_HAZE:              return sizeof(DdiCmdHaze);
    case DDI_CMD_IME:               return sizeof(DdiCmdIme);
    case DDI_CMD_CREATE_CONTEXT:    return sizeof(DdiCmdCreateContext);
    case DDI_CMD_PERF_HUD:          return sizeof(DdiCmdPerfHud);
    case DDI_CMD_END_FRAME:         return sizeof(DdiCmdEndFrame);
    case DDI_CMD_READ_PIXELS:       return sizeof(DdiCmdReadPixels);
    case DDI_CMD_APPLY_STATE:       return sizeof(DdiCmdApplyState);
    case DDI_CMD_RENDER_TARGET:     return sizeof(DdiCmdRenderTarget);
    case DDI_CMD_VIEWPORT:          return sizeof(DdiCmdViewport);
    case DDI_CMD_DRAW_BATCH:        return sizeof(DdiCmdDrawBatch);
    case DDI_CMD_BATCH_TEXTURES:    return sizeof(DdiCmdBatchTextures);
    case DDI_CMD_BATCH_DYNASET:
    case DDI_CMD_BATCH_GEOSET:      return sizeof(DdiCmdDrawItem);
    case DDI_CMD_BATCH_MATERIAL:    return sizeof(DdiCmdBatchMaterial);
    case DDI_CMD_ADAPTER_INFO:      return sizeof(DdiCmdAdapterInfo);
    case DDI_CMD_DISPLAY_MODE:      return sizeof(DdiCmdDisplayMode);
    case DDI_CMD_DESTROY_OBJECT:    return sizeof(DdiCmdDestroyObject);
    case DDI_CMD_SET_LIGHT:         return sizeof(DdiCmdSetLight);
    case DDI_CMD_PERF_GRAPH:        return sizeof(DdiCmdPerfGraph);
    case DDI_CMD_VALIDATE_MATERIAL: return sizeof(DdiCmdValidateMaterial);
    case DDI_CMD_USE_TEXTURES:      return sizeof(DdiCmdUseTextures);
    case DDI_CMD_TEXTURE_UPDATE:    return sizeof(DdiCmdTextureUpdate);
    // Types that carry only a header end here, and so do unknown numbers, which are left for the
    // back end to judge.
    default:                        return sizeof(DdiCommand);
    }
}

// A record must hold its own fields, and the planes or words it counts.
static void DdiRecordCheck(const DdiCommand* cmd) {
    // Both callers have already held this size against the bytes that remain, so what fits in the
    // record also fits in the stream.
    uint32_t bytes = cmd->bytes;
    // The next record must stay as aligned as the stream.
    ASSERTMSG(!(bytes & 3), "!(cmd.bytes & 3)");
    ASSERTMSG(bytes >= DdiCommandMinBytes(cmd->type), "cmd.bytes >= DdiCommandMinBytes(cmd.type)");
    if (cmd->type == DDI_CMD_CLIP_PLANES) {
        // The count is widened to 64 bits so that the product cannot wrap: 16 * 0x10000000 is 0 in
        // 32 bits and would pass the check.
        uint64_t count = reinterpret_cast<const DdiCmdClipPlanes*>(cmd)->count;
        ASSERTMSG(sizeof(DdiCmdClipPlanes) + 16 * count <= bytes, "16 + 16 * cmd.count <= cmd.bytes");
    } else if (cmd->type == DDI_CMD_USE_TEXTURES) {
        uint64_t count = reinterpret_cast<const DdiCmdUseTextures*>(cmd)->count;
        ASSERTMSG(sizeof(DdiCmdUseTextures) + 4 * count <= bytes, "12 + 4 * cmd.count <= cmd.bytes");
    }
}

uint32_t DdiRecordAdvance(const DdiCommand* cmd, uint32_t remaining) {
    // The header must lie within the stream before its size field may be read.
    ASSERTMSG(remaining >= sizeof(DdiCommand), "remaining >= sizeof(DdiCommand)");
    uint32_t bytes = cmd->bytes;
    // A size of at least 8 also keeps the walk moving; a zero would repeat the same record
    // forever.
    ASSERTMSG(bytes >= sizeof(DdiCommand), "cmd.bytes >= sizeof(DdiCommand)");
    ASSERTMSG(bytes <= remaining, "cmd.bytes <= remaining");
    DdiRecordCheck(cmd);
    if (cmd->type != DDI_CMD_DRAW_BATCH)
        return bytes;
    ASSERTMSG(bytes == sizeof(DdiCmdDrawBatch), "cmd.bytes == sizeof(DdiCmdDrawBatch)");
    // The size field of a batch covers only its 16-byte header, so the walk has to move by the
    // total, or the inner records would be dispatched as top-level ones. A batch with a 16-byte
    // texture record and a 52-byte draw item moves the walk by 84.
    uint32_t total = reinterpret_cast<const DdiCmdDrawBatch*>(cmd)->total;
    ASSERTMSG(total >= sizeof(DdiCmdDrawBatch), "batch.total >= sizeof(DdiCmdDrawBatch)");
    ASSERTMSG(total <= remaining, "batch.total <= remaining");
    return total;
}

DdiBatchWalk::DdiBatchWalk(const DdiCmdDrawBatch* batch) {
    // Needs a total of at least 16, which DdiRecordAdvance asserts; a smaller one would put the
    // end before the cursor. The walk keeps pointers into the stream, so the stream must outlive
    // it.
    const uint8_t* start = reinterpret_cast<const uint8_t*>(batch);
    m_cursor = start + sizeof(DdiCmdDrawBatch);
    m_end    = start + batch->total;
}

const DdiCommand* DdiBatchWalk::Next() {
    // Equality is enough as the end test because a step is never larger than what remains.
    if (m_cursor == m_end)
        return nullptr;
    const DdiCommand* cmd = reinterpret_cast<const DdiCommand*>(m_cursor);
    uint32_t remaining = uint32_t(m_end - m_cursor);
    ASSERTMSG(remaining >= sizeof(DdiCommand), "remaining >= sizeof(DdiCommand)");
    uint32_t bytes = cmd->bytes;
    ASSERTMSG(bytes >= sizeof(DdiCommand), "cmd.bytes >= sizeof(DdiCommand)");
    ASSERTMSG(bytes <= remaining, "cmd.bytes <= remaining");
    DdiRecordCheck(cmd);
    m_cursor += bytes;
    return cmd;
}

// Drops trailing empty slots; an empty table frees the thread latch, so that
// the next context may be made from another thread.
static void DdiTrimContexts(DdiBackEnd* backEnd) {
    uint32_t count = backEnd->contexts.Count();
    // Empty slots below a live one stay, since the position is the device index: {A, null, B,
    // null} shrinks to three entries.
    while (count && !backEnd->contexts[count - 1])
        --count;
    backEnd->contexts.SetCount(count);
    if (!count)
        backEnd->threadId = 0;
}

static void DdiGrowContexts(DdiBackEnd* backEnd, uint32_t deviceIndex) {
    uint32_t count = backEnd->contexts.Count();
    if (deviceIndex < count)
        return;
    backEnd->contexts.SetCount(deviceIndex + 1);
    // A null slot means no context, and both the lookup and the trim rely on that. Growing from 1
    // entry for index 3 clears slots 1 to 3.
    for (uint32_t i = count; i <= deviceIndex; ++i)
        backEnd->contexts[i] = nullptr;
}

static uint32_t DdiCreateContext(DdiBackEnd* backEnd, uint32_t deviceIndex,
                                 const DdiCmdCreateContext* cmd) {
    ASSERTMSG(cmd->callbacks, "cmd.callbacks");
    // The copy comes before createContext, so the table is already in place while the context is
    // made. There is one table per back end, so the latest create replaces it for all devices.
    std::memcpy(&backEnd->callbacks, cmd->callbacks, sizeof(DdiCallbacks));
    DdiGrowContexts(backEnd, deviceIndex);
    // A slot still holding a context would otherwise be overwritten and leak it.
    if (void* old = backEnd->contexts[deviceIndex]) {
        // The slot is cleared first, so it does not point at a destroyed context if the new one
        // cannot be made.
        backEnd->contexts[deviceIndex] = nullptr;
        backEnd->ops->destroyContext(old);
    }
    void*    context = nullptr;
    uint32_t result  = backEnd->ops->createContext(deviceIndex, cmd, &context);
    // On failure the slot stays null, and later records that need a context answer DDI_NO_DEVICE.
    if (result == DDI_OK) {
        ASSERTMSG(context, "context");
        backEnd->contexts[deviceIndex] = context;
    }
    return result;
}

static uint32_t DdiDispatch(DdiBackEnd* backEnd, uint32_t deviceIndex, const DdiCommand* cmd) {
    // These three types work without a context, so they are handled before the lookup below.
    switch (cmd->type) {
    case DDI_CMD_CREATE_CONTEXT:
        return DdiCreateContext(backEnd, deviceIndex,
                                reinterpret_cast<const DdiCmdCreateContext*>(cmd));
    case DDI_CMD_ADAPTER_INFO: {
        uint32_t result = backEnd->ops->dispatch(nullptr, deviceIndex, cmd);
        // DdiEntryRun grew the table for this index even if no context exists. Trimming undoes
        // that, so a mere adapter query does not hold on to the thread latch.
        DdiTrimContexts(backEnd);
        return result;
    }
    case DDI_CMD_DISPLAY_MODE:
        return backEnd->ops->dispatch(nullptr, deviceIndex, cmd);
    default:
        break;
    }
    // An earlier command 5 of this stream may have trimmed the slot away.
    void* context =
        deviceIndex < backEnd->contexts.Count() ? backEnd->contexts[deviceIndex] : nullptr;
    if (!context)
        return DDI_NO_DEVICE;
    if (cmd->type == DDI_CMD_DESTROY_CONTEXT) {
        // The slot must be null before the trim, which drops only empty slots.
        backEnd->contexts[deviceIndex] = nullptr;
        backEnd->ops->destroyContext(context);
        DdiTrimContexts(backEnd);
        return DDI_OK;
    }
    return backEnd->ops->dispatch(context, deviceIndex, cmd);
}

// No floating-point precision switch around the walk: SSE arithmetic is
// single precision for floats already.
uint32_t DdiEntryRun(DdiBackEnd* backEnd, uint32_t deviceIndex, uint32_t bytes, const void* stream) {
    uint32_t threadId = ErrThreadGetId();
    // Zero stands for a free latch, so the first caller after a full trim becomes the owner.
    if (!backEnd->threadId)
        backEnd->threadId = threadId;
    ASSERTMSG(backEnd->threadId == threadId, "s_threadId == threadId");
    // The limit also caps the table, which grows to the index plus one.
    ASSERTMSG(deviceIndex < DDI_DEVICE_INDEX_LIMIT, "deviceIndex < DDI_DEVICE_INDEX_LIMIT");
    DdiGrowContexts(backEnd, deviceIndex);
    ASSERTMSG(!bytes || stream, "!bytes || stream");
    ASSERTMSG(!(reinterpret_cast<uintptr_t>(stream) & 3), "stream is 4-byte aligned");

    const uint8_t* cursor = static_cast<const uint8_t*>(stream);
    uint32_t       result = DDI_OK;
    while (bytes) {
        const DdiCommand* cmd     = reinterpret_cast<const DdiCommand*>(cursor);
        // The step is worked out before the dispatch, so the record is checked before a handler
        // sees it.
        uint32_t          advance = DdiRecordAdvance(cmd, bytes);
        result                    = DdiDispatch(backEnd, deviceIndex, cmd);
        // A lost or resetting device is not reported as a failure. The walk also goes on after
        // real failures, and each record overwrites the result: an error followed by a record that
        // succeeds returns DDI_OK.
        if (result == DDI_DEVICE_LOST || result == DDI_NOT_READY)
            result = DDI_OK;
        cursor += advance;
        // This cannot wrap below zero, because the step was asserted to be no more than the
        // remaining bytes.
        bytes -= advance;
    }
    return result;
}
