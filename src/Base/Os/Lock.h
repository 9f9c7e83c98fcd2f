// The lock primitive of the core runtime: a critical section, re-entrant
// within one thread.
#pragma once
#include <cstdint>

struct Lock {
    // Storage for the platform's recursive mutex; only the Linux layer looks inside.
    alignas(8) uint8_t opaque[48];
};

void LockInit(Lock* lock);
void LockDestroy(Lock* lock);
void LockEnter(Lock* lock);
void LockLeave(Lock* lock);

// Holds a lock for a scope.
class LockScope {
public:
    explicit LockScope(Lock* lock) : m_lock(lock) { LockEnter(m_lock); }
    ~LockScope() { LockLeave(m_lock); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    Lock* m_lock;
};
