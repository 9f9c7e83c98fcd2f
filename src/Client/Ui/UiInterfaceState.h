// The page navigation that multi-page screens embed: states 0 .. count - 1,
// each with a forward target and the state it was entered from, so a wizard
// walks forward, returns along its path, or jumps sideways keeping the way
// back. It keeps numbers only; the owning screen shows the current page.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t UI_INTERFACE_STATE_NONE = 0xFFFFFFFF;

class UiInterfaceState {
public:
    UiInterfaceState(uint32_t count, uint32_t initialState);
    explicit UiInterfaceState(uint32_t count);

    uint32_t GetState() const { return m_state; }
    uint32_t GetNextState() const;
    uint32_t GetBackState() const;

    void SetNextState(uint32_t toState) { SetNextStateFrom(m_state, toState); }
    void SetNextStateFrom(uint32_t fromState, uint32_t toState);
    void SetBackState(uint32_t state, uint32_t backState);
    void SetCurrentState(uint32_t newState);
    // 0 when newState is already current, else 1.
    uint32_t SetState(uint32_t newState);
    uint32_t GoNext();
    uint32_t GoBack();

    bool ValidateState(uint32_t state) const { return state < m_links.size(); }

private:
    struct Link {
        uint32_t next = UI_INTERFACE_STATE_NONE;
        uint32_t back = UI_INTERFACE_STATE_NONE;
    };
    std::vector<Link> m_links;
    uint32_t          m_state = UI_INTERFACE_STATE_NONE;
};
