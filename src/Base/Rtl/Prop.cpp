/*
 * Gives each thread a current context whose slots hold module state, falling back to one static
 * default context when none is set. Modules register a create and a destroy procedure per slot;
 * creating a context runs the first kind in slot order, and destroying it runs the second in
 * reverse. The current context and the pointer to its slot array are switched together, so inline
 * slot reads agree with the calls.
 */
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlot.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

// Function-local so that registrations from other translation units' static
// initialisers never see an unconstructed table.
struct Registry {
    PropSlotCreateProc  create[PROP_SLOTS];
    PropSlotDestroyProc destroy[PROP_SLOTS];
};
Registry& Reg() {
    static Registry s_registry{};
    return s_registry;
}

// Zero-initialised, so nonInteractive is 0 and the default context counts as interactive.
PropContext s_defaultContext{};
thread_local PropContext* t_context = nullptr;
// What a forbidden context's slots read as.
void* const s_noSlots[PROP_SLOTS] = {};

PropContext* GetContextSafe() {
    return t_context ? t_context : &s_defaultContext;
}

// The forbidden value is no real address, so it is tested before context->slots is formed.
void SetCurrent(PropContext* context) {
    t_context = context;
    t_propSlots = context == PROP_CONTEXT_FORBIDDEN ? s_noSlots
                  : context                         ? context->slots
                                                    : s_defaultContext.slots;
}

}  // namespace

// Matches a null t_context in a new thread; constant initialisation makes it readable from other
// static initialisers.
thread_local constinit void* const* t_propSlots = s_defaultContext.slots;

namespace {

struct DefaultTeardown {
    ~DefaultTeardown() { PropDefaultContextTeardown(); }
} s_defaultTeardown;

}  // namespace

// Null stands for the default context, and passing it back to PropContextSet restores that state.
PropContext* PropContextGet() {
    return t_context;
}

void PropContextSet(PropContext* context) {
    SetCurrent(context);
}

bool PropIsDefault() {
    return GetContextSafe() == &s_defaultContext;
}

PropContext* PropContextCreate(uint32_t flags) {
    auto* context = static_cast<PropContext*>(MEMALLOC(sizeof(PropContext), MEM_FLAG_ZERO));
    context->nonInteractive = (flags & PROP_CONTEXT_INTERACTIVE) ? 0 : 1;
    PropContext* previous = t_context;
    SetCurrent(context);
    if (!(flags & PROP_CONTEXT_NO_CONSTRUCT)) {
        // Slot order, with the new context current: constructors may read earlier slots.
        for (unsigned slot = 0; slot < PROP_SLOTS; ++slot)
            if (PropSlotCreateProc create = Reg().create[slot])
                context->slots[slot] = create();
    }
    SetCurrent(previous);
    return context;
}

void PropContextDestroy(PropContext* context) {
    ASSERT(context);
    PropContext* previous = t_context;
    SetCurrent(context);
    for (unsigned slot = PROP_SLOTS; slot-- > 0;)
        if (PropSlotDestroyProc destroy = Reg().destroy[slot])
            if (context->slots[slot])
                destroy(context->slots[slot]);
    // A thread that was on the dying context drops to the default one instead of keeping a
    // dangling pointer.
    SetCurrent(previous == context ? nullptr : previous);
    ASSERT(context != GetContextSafe());
    MemFree(context);
}

void* PropContextGetSlot(unsigned slot) {
    ASSERT(slot < PROP_SLOTS);
    if (t_context == PROP_CONTEXT_FORBIDDEN)
        return nullptr;
    return GetContextSafe()->slots[slot];
}

// The value being replaced is not destroyed; that stays the caller's business.
void PropContextSetSlot(unsigned slot, void* value) {
    ASSERT(slot < PROP_SLOTS);
    ASSERTMSG(t_context != PROP_CONTEXT_FORBIDDEN, "");
    GetContextSafe()->slots[slot] = value;
}

bool PropIsInteractive() {
    return !GetContextSafe()->nonInteractive;
}

// Reaches only contexts created afterwards. The default context never runs create procedures, so a
// module fills that slot itself.
void PropRegisterSlotCreate(unsigned slot, PropSlotCreateProc proc) {
    ASSERT(slot < PROP_SLOTS);
    Reg().create[slot] = proc;
}

void PropRegisterSlotDestroy(unsigned slot, PropSlotDestroyProc proc) {
    ASSERT(slot < PROP_SLOTS);
    Reg().destroy[slot] = proc;
}

void PropDefaultContextTeardown() {
    // Worker threads may still run at exit; only the thread that ends the
    // process tears down, and it must be on the default context.
    PropContext* context = GetContextSafe();
    ASSERT(context == &s_defaultContext);
    for (unsigned slot = PROP_SLOTS; slot-- > 0;) {
        PropSlotDestroyProc destroy = Reg().destroy[slot];
        if (destroy && context->slots[slot])
            destroy(context->slots[slot]);
        // Clearing both makes a second run, such as the one at exit after an explicit call, do
        // nothing. Other contexts must be destroyed before this, while their procedures are still
        // registered.
        context->slots[slot] = nullptr;
        Reg().destroy[slot] = nullptr;
    }
}

const char16_t* PropGetProductId() { return u"kv1"; }
const char*     PropGetProductIdA() { return "kv1"; }
uint32_t        PropGetProgramId() { return 1; }
const char16_t* PropGetProductCode() { return u"Kv"; }
const char16_t* PropGetProductName() { return u"Kestrovane"; }
uint32_t        PropGetBuildId() { return 38127; }
