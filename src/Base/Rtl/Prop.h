// Per-context module state and the product's fixed identity.
//
// Each event context owns a PropContext of 24 module slots; modules keep their
// per-context state in their slot instead of in globals, and reach it through
// the thread's current context.
#pragma once
#include <cstdint>

constexpr unsigned PROP_SLOTS = 24;

enum PropSlot : unsigned {
    PROP_SLOT_RANDOM   = 0,
    PROP_SLOT_TIME     = 1,
    PROP_SLOT_AGENT    = 2,
    PROP_SLOT_EVENT    = 3,
    PROP_SLOT_MAP      = 5,
    PROP_SLOT_TEXT     = 6,
    PROP_SLOT_FILECLI  = 8,
    PROP_SLOT_MSG      = 9,
    PROP_SLOT_ACCOUNT  = 10,
    PROP_SLOT_CHAR     = 11,
    PROP_SLOT_CINEMATIC = 12,
    PROP_SLOT_GADGET   = 14,
    PROP_SLOT_GUILD    = 15,
    PROP_SLOT_ITEM     = 16,
    PROP_SLOT_MISSION  = 17,
    PROP_SLOT_PARTY    = 19,
    PROP_SLOT_TRADE    = 22,
};

struct PropContext {
    void*    slots[PROP_SLOTS];
    uint32_t nonInteractive;
};

constexpr uint32_t PROP_CONTEXT_INTERACTIVE = 1;
constexpr uint32_t PROP_CONTEXT_NO_CONSTRUCT = 2;

using PropSlotCreateProc  = void* (*)();
using PropSlotDestroyProc = void (*)(void* value);

// A thread with this current context must not touch module state.
#define PROP_CONTEXT_FORBIDDEN (reinterpret_cast<PropContext*>(~uintptr_t(0)))

PropContext* PropContextGet();
void         PropContextSet(PropContext* context);
bool         PropIsDefault();
PropContext* PropContextCreate(uint32_t flags);
void         PropContextDestroy(PropContext* context);
void*        PropContextGetSlot(unsigned slot);
void         PropContextSetSlot(unsigned slot, void* value);
bool         PropIsInteractive();

// Static initialisers only.
void PropRegisterSlotCreate(unsigned slot, PropSlotCreateProc proc);
void PropRegisterSlotDestroy(unsigned slot, PropSlotDestroyProc proc);

// Runs the default context's slot destructors; also done at process exit.
void PropDefaultContextTeardown();

const char16_t* PropGetProductId();    // "kv1"
const char*     PropGetProductIdA();
uint32_t        PropGetProgramId();    // 1
const char16_t* PropGetProductCode();  // "Kv"
const char16_t* PropGetProductName();  // "Kestrovane"
uint32_t        PropGetBuildId();      // 38127
