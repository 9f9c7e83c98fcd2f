/*
 * Keeps the current page and a next and back link for each. GoNext follows the forward link and
 * records where it came from, GoBack follows that record, and SetState swaps the current page for
 * another. The one-argument constructor leaves no state current, so SetCurrentState or SetState
 * must come before either walk.
 */
#include "Client/Ui/UiInterfaceState.h"

#include "Base/Rtl/Assert.h"

UiInterfaceState::UiInterfaceState(uint32_t count) : m_links(count) {}

UiInterfaceState::UiInterfaceState(uint32_t count, uint32_t initialState) : m_links(count) {
    SetCurrentState(initialState);
}

uint32_t UiInterfaceState::GetNextState() const {
    const uint32_t fromState = m_state;
    ASSERT(ValidateState(fromState));
    return m_links[fromState].next;
}

uint32_t UiInterfaceState::GetBackState() const {
    const uint32_t fromState = m_state;
    ASSERT(ValidateState(fromState));
    return m_links[fromState].back;
}

void UiInterfaceState::SetNextStateFrom(uint32_t fromState, uint32_t toState) {
    ASSERT(ValidateState(fromState));
    ASSERT(fromState != toState);
    m_links[fromState].next = toState;
}

void UiInterfaceState::SetBackState(uint32_t state, uint32_t backState) {
    ASSERT(ValidateState(state));
    ASSERT(state != backState);
    m_links[state].back = backState;
}

void UiInterfaceState::SetCurrentState(uint32_t newState) {
    ASSERT(ValidateState(newState));
    m_state = newState;
}

// With state 1 current and entered from 0, SetState(2) makes 0 lead to 2 and 2 lead back to 0; the
// links of 1 stay. The current state's own back page is no valid target, as it would become its
// own back: GoBack goes there.
uint32_t UiInterfaceState::SetState(uint32_t newState) {
    if (newState == m_state)
        return 0;
    ASSERT(ValidateState(newState));
    // The new state takes the current one's place in the path: forward from
    // the current state's back now reaches it.
    const uint32_t back = m_state == UI_INTERFACE_STATE_NONE ? UI_INTERFACE_STATE_NONE : GetBackState();
    if (ValidateState(back))
        m_links[back].next = newState;
    SetBackState(newState, back);
    SetCurrentState(newState);
    return 1;
}

uint32_t UiInterfaceState::GoNext() {
    const uint32_t fromState = m_state;
    const uint32_t newState  = GetNextState();
    ASSERT(ValidateState(newState));
    SetBackState(newState, fromState);
    SetCurrentState(newState);
    return newState;
}

// Links are left alone, so GoNext can retrace the step.
uint32_t UiInterfaceState::GoBack() {
    const uint32_t newState = GetBackState();
    ASSERT(ValidateState(newState));
    SetCurrentState(newState);
    return newState;
}
