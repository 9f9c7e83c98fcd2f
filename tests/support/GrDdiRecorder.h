// A recording back end for tests of the graphics core: it takes the place of
// one interface's entry, walks every stream it is handed with the shared
// framing checks (a malformed record is fatal), keeps a copy of each call and
// each record, and answers from a script. Contexts behave as a back end's do:
// command 12 makes one, command 5 ends it, and any other record for a device
// without one answers DDI_NO_DEVICE. Only one recorder exists at a time; it
// restores the entry and forgets the interface choice when it goes. Every
// record is logged, also those the entry answers without a context.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/NullDdi.h"

struct GrDdiRecord {
    uint32_t             device;
    std::vector<uint8_t> bytes;  // a batch with its inner records

    uint32_t Type() const {
        uint32_t type;
        std::memcpy(&type, bytes.data() + 4, 4);
        return type;
    }
    uint32_t Word(uint32_t offset) const {
        uint32_t word;
        std::memcpy(&word, bytes.data() + offset, 4);
        return word;
    }
    float Float(uint32_t offset) const {
        float value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    template <class T>
    T As() const {
        T rec{};
        std::memcpy(&rec, bytes.data(), bytes.size() < sizeof(T) ? bytes.size() : sizeof(T));
        return rec;
    }
};

struct GrDdiCall {
    uint32_t             device;
    std::vector<uint8_t> stream;
    uint32_t             result;  // what the entry answered
};

class GrDdiRecorder {
public:
    explicit GrDdiRecorder(uint32_t interfaceId = GR_INTERFACE_GLES);
    ~GrDdiRecorder();
    GrDdiRecorder(const GrDdiRecorder&)            = delete;
    GrDdiRecorder& operator=(const GrDdiRecorder&) = delete;

    // Every record of the type answers `result` from now on.
    void Answer(uint32_t type, uint32_t result) { m_answers[type] = result; }
    // The next record of the type answers `result`, before the standing answer.
    void AnswerOnce(uint32_t type, uint32_t result) { m_once[type].push_back(result); }
    // Runs for every record after it is logged; its answer replaces the
    // scripted one when it returns a value other than kNoAnswer.
    static constexpr uint32_t kNoAnswer = 0xFFFFFFFF;
    std::function<uint32_t(uint32_t device, const DdiCommand* cmd)> onRecord;

    // The adapter flags command 26 reports.
    uint32_t adapterFlags = 0;
    // The window command 8 stores.
    void* window = nullptr;
    // What command 16 converts from: null source bits make the routine zero-fill.
    const void* readSource       = nullptr;
    uint32_t    readSourceFormat = 0;
    uint32_t    readSourceSize[2] = {0, 0};
    int32_t     readSourcePitch  = 0;

    std::vector<GrDdiCall>   calls;
    std::vector<GrDdiRecord> records;
    void Clear() {
        calls.clear();
        records.clear();
    }
    // The records of one type, in order.
    std::vector<GrDdiRecord> OfType(uint32_t type) const;
    // The types of every record, in order.
    std::vector<uint32_t> Types() const;

    // The table the last command 12 handed over. Calling a slot no module has
    // filled yet is fatal, as it would be in a back end.
    const DdiCallbacks& Callbacks() const { return m_backEnd.callbacks; }
    template <class F>
    F Slot(F DdiCallbacks::*slot) const;

    bool HasContext(uint32_t device) const;

    // Internal: the entry's per-record dispatch.
    uint32_t Dispatch(uint32_t device, const DdiCommand* cmd);
    uint32_t Run(uint32_t device, uint32_t bytes, const void* stream);

private:
    uint32_t                                   m_interfaceId;
    DdiProc                                    m_previous;
    DdiBackEnd                                 m_backEnd;
    std::map<uint32_t, uint32_t>               m_answers;
    std::map<uint32_t, std::vector<uint32_t>>  m_once;
};

void GrDdiRecorderFailNullSlot();

template <class F>
F GrDdiRecorder::Slot(F DdiCallbacks::*slot) const {
    F proc = m_backEnd.callbacks.*slot;
    if (!proc)
        GrDdiRecorderFailNullSlot();
    return proc;
}
