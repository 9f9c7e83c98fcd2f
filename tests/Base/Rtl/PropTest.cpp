/*
 * Follows a per-thread current context whose numbered slots can have registered constructors and
 * destructors. A static object registers callbacks for slots 18 and 20, and these append to
 * s_calls, a positive number for creation and a negative one for destruction. Tests that read the
 * order clear that list first. Slot 21 gets no callbacks here and shows which context a thread is
 * looking at, through both the ordinary and the inline read.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlot.h"

namespace {

// Slots 18, 20 and 21 belong to no module, so the test may own them.
std::vector<int> s_calls;

// The slot values are made-up addresses that are compared and never dereferenced.
void* Create18() { s_calls.push_back(18); return reinterpret_cast<void*>(uintptr_t(0x18)); }
void* Create20() {
    // Constructors run with the new context current and see earlier slots.
    EXPECT_EQ(PropContextGetSlot(18), reinterpret_cast<void*>(uintptr_t(0x18)));
    EXPECT_EQ(PropContextGetSlotInline(PropSlot(18)), reinterpret_cast<void*>(uintptr_t(0x18)));
    s_calls.push_back(20);
    return reinterpret_cast<void*>(uintptr_t(0x20));
}
void Destroy18(void*) { s_calls.push_back(-18); }
void Destroy20(void*) { s_calls.push_back(-20); }

// Registration happens during static initialisation, ahead of the tests, because a context runs
// the constructors while it is being created.
struct Register {
    Register() {
        PropRegisterSlotCreate(18, Create18);
        PropRegisterSlotCreate(20, Create20);
        PropRegisterSlotDestroy(18, Destroy18);
        PropRegisterSlotDestroy(20, Destroy20);
    }
} s_register;

}  // namespace

TEST(Prop, ConstructorsInOrderDestructorsReversed) {
    s_calls.clear();
    PropContext* c = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    EXPECT_EQ(PropContextGet(), nullptr) << "creation restores the current context";
    EXPECT_EQ(c->slots[20], reinterpret_cast<void*>(uintptr_t(0x20)));
    PropContextDestroy(c);
    EXPECT_EQ(s_calls, (std::vector<int>{18, 20, -20, -18}));
}

TEST(Prop, FlagsAndInteractivity) {
    struct Row { uint32_t flags; bool interactive; bool constructed; };
    // The rows are all combinations of two bits: 1 makes the context interactive, 2 leaves its
    // slots unconstructed. Row 3 shows that they are independent.
    for (Row r : {Row{0, false, true}, Row{1, true, true}, Row{2, false, false}, Row{3, true, false}}) {
        s_calls.clear();
        PropContext* c = PropContextCreate(r.flags);
        // PropIsInteractive and PropIsDefault answer for the current context, so it has to be set
        // first.
        PropContextSet(c);
        EXPECT_EQ(PropIsInteractive(), r.interactive) << r.flags;
        EXPECT_FALSE(PropIsDefault());
        EXPECT_EQ(PropContextGetSlot(18) != nullptr, r.constructed) << r.flags;
        if (!r.constructed) {
            for (void* slot : c->slots)
                EXPECT_EQ(slot, nullptr);
        }
        // Destroying the current context leaves the thread on the default one.
        PropContextDestroy(c);
        EXPECT_EQ(PropContextGet(), nullptr);
        EXPECT_TRUE(PropIsDefault());
        EXPECT_TRUE(PropIsInteractive());
    }
}

// The inline read answers as PropContextGetSlot does on every change of
// context: a new thread's default, a set, a forbidden and a destroyed one.
TEST(Prop, SlotsFollowTheCurrentContextPerThread) {
    const PropSlot slot = PropSlot(21);
    auto expectSlot = [&](void* want) {
        EXPECT_EQ(PropContextGetSlot(slot), want);
        EXPECT_EQ(PropContextGetSlotInline(slot), want);
    };
    PropContextSetSlot(slot, &s_calls);  // the default context's
    PropContext* a = PropContextCreate(PROP_CONTEXT_NO_CONSTRUCT);
    expectSlot(&s_calls);
    PropContextSet(a);
    // The context's own address serves as a value that differs from the default context's.
    PropContextSetSlot(slot, a);
    expectSlot(a);
    // The new thread starts on the default context and sees the value stored by the main thread,
    // so that context is shared while the choice of current context is not.
    std::thread([&] {
        EXPECT_EQ(PropContextGet(), nullptr);
        expectSlot(&s_calls);
        PropContextSet(PROP_CONTEXT_FORBIDDEN);
        expectSlot(nullptr);
        PropContextSet(a);
        expectSlot(a);
        PropContextSet(nullptr);
        expectSlot(&s_calls);
    }).join();
    expectSlot(a);
    PropContext* b = PropContextCreate(PROP_CONTEXT_NO_CONSTRUCT);
    expectSlot(a);
    // Destroying a context that is not current must leave a in place; destroying a itself, below,
    // falls back to the default.
    PropContextDestroy(b);
    expectSlot(a);
    PropContextDestroy(a);
    expectSlot(&s_calls);
    // The default context outlives the test, so its slot is emptied again.
    PropContextSetSlot(slot, nullptr);
}

TEST(PropDeathTest, ForbiddenContextCannotStore) {
    EXPECT_DEATH({
        PropContextSet(PROP_CONTEXT_FORBIDDEN);
        PropContextSetSlot(21, nullptr);
    }, "");
}

TEST(Prop, ProductIdentity) {
    EXPECT_EQ(std::u16string(PropGetProductId()), u"kv1");
    EXPECT_STREQ(PropGetProductIdA(), "kv1");
    EXPECT_EQ(std::u16string(PropGetProductCode()), u"Kv");
    EXPECT_EQ(std::u16string(PropGetProductName()), u"Kestrovane");
    EXPECT_EQ(PropGetProgramId(), 1u);
    EXPECT_EQ(PropGetBuildId(), 38127u);
}
