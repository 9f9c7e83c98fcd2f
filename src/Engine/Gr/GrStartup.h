// The graphics core's start-up: module-wide tables are built on first use
// (function-local statics), so no module depends on the order in which static
// constructors of different files run. Kernel families (vertex-format
// converters, cloth writers) register as static objects into registries that
// are built the first time one is touched; each module with state to build or
// tear down adds one start-up step, and GrStartup runs the steps once, in a
// fixed order, with their shutdowns at exit in reverse.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Hash.h"

// Positions of the start-up steps, in the order they run.
enum GrStartupOrder : uint32_t {
    GR_STARTUP_PERF,
    GR_STARTUP_GEOSET,
    GR_STARTUP_MATERIAL,
    GR_STARTUP_MODEL,
    GR_STARTUP_TEXTURE,
    GR_STARTUP_TRANS,
    GR_STARTUP_FONT,
    GR_STARTUP_LIGHT,
    GR_STARTUP_CLOTH,
    GR_STARTUP_ID,
    GR_STARTUP_MATRIX,
    GR_STARTUP_POSTPROCESS,
    GR_STARTUP_STEPS
};

// A module's step: one static object in the module's source. init builds the
// module's state, shutdown empties it at exit; either may be null.
struct GrStartupStep {
    GrStartupStep(uint32_t order, void (*init)(), void (*shutdown)());
};

// Runs every step's init once, in order; later calls do nothing. The
// shutdowns run at exit, last step first.
void GrStartup();
bool GrStartupIsDone();

// A registry of kernels under numeric keys: a THash of 8 slots to start with
// (it doubles as it fills), filled by static node objects before main and only
// read afterwards. Key has GetHash(); Node has operator==(const Key&) and a
// THashLink at linkOffset. Make it a function-local static of its module.
template <class Node, class Key>
class GrKernelRegistry {
public:
    explicit GrKernelRegistry(size_t linkOffset) : m_hash(linkOffset, 1u << 16, 8) {}
    void  Add(Node* node, const Key& key) { m_hash.HashAdd(node, key); }
    void  Remove(Node* node) { m_hash.HashRemove(node); }
    Node* Find(const Key& key) const { return m_hash.HashFind(key); }
    // In registration order.
    Node* First() const { return m_hash.Head(); }
    Node* Next(const Node* node) const { return m_hash.Next(node); }
    uint32_t SlotCount() const { return m_hash.SlotCount(); }

private:
    THash<Node, Key> m_hash;
};
