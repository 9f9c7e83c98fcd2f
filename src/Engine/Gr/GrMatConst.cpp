/*
 * Interns names into records that are found by name through a hash and by id through an array.
 * GrMatConstRegister is the one place that adds records, and it enters each in both, so the two
 * views stay in step.
 */
#include "Engine/Gr/GrMatConst.h"

#include <cstddef>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

struct MatConstKey {
    const char* m_name;
    uint32_t    GetHash() const { return StrHashA(m_name); }
};

struct MatConst {
    THashLink m_link;
    char*     m_name;
    uint32_t  m_id;
    uint32_t  m_registers;
    bool      operator==(const MatConstKey& key) const { return !StrCmpA(m_name, key.m_name); }
};

struct Registry {
    THash<MatConst, MatConstKey> byName{offsetof(MatConst, m_link), 0x10000};
    TArray<MatConst*>            byId;  // in registration order
};

// Grows only and lives to the end of the process, as the ids handed out do.
Registry& Reg() {
    // Held by a heap object that is never deleted, so no destructor at exit takes away names
    // already returned.
    static Registry& s_registry = *new Registry;
    return s_registry;
}

}  // namespace

uint32_t GrMatConstRegister(const char name[], uint32_t registers) {
    if (!registers)
        registers = 1;
    Registry&   reg = Reg();
    MatConstKey key{name};
    if (MatConst* known = reg.byName.HashFind(key)) {
        if (known->m_registers != registers) {
            LogMsg(LOG_ERROR, "Constant %s already specified as %u registers not %u.", name,
                   known->m_registers, registers);
            // Other code may rely on the slot range, so it can only shrink.
            if (registers < known->m_registers)
                known->m_registers = registers;
        }
        return known->m_id;
    }
    size_t    chars = std::strlen(name) + 1;
    MatConst* rec   = new MatConst{};
    // The record keeps its own copy, so the caller's string may go away after the call.
    rec->m_name     = new char[chars];
    std::memcpy(rec->m_name, name, chars);
    // Read before the Add below, so the id equals the index the record is about to get.
    rec->m_id        = reg.byId.Count();
    rec->m_registers = registers;
    reg.byName.HashAdd(rec, key);
    reg.byId.Add(rec);
    return rec->m_id;
}

uint32_t GrMatConstGetId(const char name[]) {
    // Counts as asking for 1 register: a name held with 4 is logged and cut to 1.
    return GrMatConstRegister(name, 1);
}

const char* DdiMatConstGetName(uint32_t id) {
    Registry& reg = Reg();
    return id < reg.byId.Count() ? reg.byId[id]->m_name : "";
}

uint32_t GrMatConstGetRegisters(uint32_t id) {
    Registry& reg = Reg();
    return id < reg.byId.Count() ? reg.byId[id]->m_registers : 0;
}

uint32_t GrMatConstGetCount() {
    return Reg().byId.Count();
}
