// Read-backs the device cannot give, for the callers' fallbacks: put in front
// of one interface's entry (GrDeviceSetDdiProc), it answers the next `count`
// read-back records as a back end without a surface does (the destination
// zeroed, DDI_NO_DEVICE) and hands every other record of the stream on to
// the entry it replaced, which comes back when it goes. One at a time.
//
//   GrReadBackFault fault;
//   fault.Fail(1);   // the next GrDeviceReadPixels answers false
#pragma once
#include <cstdint>
#include <cstring>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevice.h"

class GrReadBackFault {
public:
    explicit GrReadBackFault(uint32_t interfaceId = GR_INTERFACE_GLES) : m_interfaceId(interfaceId) {
        s_left   = 0;
        s_failed = 0;
        s_next   = GrDeviceSetDdiProc(interfaceId, Entry);
    }
    ~GrReadBackFault() { GrDeviceSetDdiProc(m_interfaceId, s_next); }
    GrReadBackFault(const GrReadBackFault&)            = delete;
    GrReadBackFault& operator=(const GrReadBackFault&) = delete;

    void     Fail(uint32_t count) { s_left = count; }
    // The read-backs failed so far.
    uint32_t Failed() const { return s_failed; }

private:
    static uint32_t Entry(uint32_t device, uint32_t bytes, const void* stream) {
        const uint8_t* at    = static_cast<const uint8_t*>(stream);
        const uint8_t* start = at;
        uint32_t       result = DDI_OK, failure = DDI_OK;
        auto           pass   = [&](const uint8_t* end) {
            if (end != start)
                result = s_next(device, uint32_t(end - start), start);
        };
        for (uint32_t left = bytes; left;) {
            const auto*    cmd     = reinterpret_cast<const DdiCommand*>(at);
            const uint32_t advance = DdiRecordAdvance(cmd, left);
            if (cmd->type == DDI_CMD_READ_PIXELS && s_left) {
                pass(at);
                DdiCmdReadPixels rec;
                std::memcpy(&rec, at, sizeof(rec));
                const uint32_t dims[2] = {rec.width, rec.height}, none[2] = {0, 0};
                rec.copy(rec.bits, rec.format, dims, nullptr, GR_FORMAT_ABGR_8888, none, 0);
                --s_left;
                ++s_failed;
                failure = DDI_NO_DEVICE;
                start   = at + advance;
            }
            at += advance;
            left -= advance;
        }
        pass(at);
        return failure != DDI_OK ? failure : result;
    }

    inline static DdiProc  s_next;
    inline static uint32_t s_left, s_failed;
    uint32_t               m_interfaceId;
};
