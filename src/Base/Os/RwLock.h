// CLock: a lock for data that many threads read and few change. Readers share
// it and take it with one compare-exchange while no writer holds or awaits it;
// readers give way to waiting writers.
#pragma once
#include <atomic>
#include <cstdint>

struct LxEvent;
struct LxSemaphore;

class CLock {
public:
    // m_status: bits 0-9 readers holding, 10-19 readers waiting, 20-29
    // writers waiting, bit 31 a writer holds.
    static constexpr uint32_t READER         = 0x00000001;
    static constexpr uint32_t READERS        = 0x000003FF;
    static constexpr uint32_t READER_WAITING = 0x00000400;
    static constexpr uint32_t READERS_WAITING = 0x000FFC00;
    static constexpr uint32_t WRITER_WAITING = 0x00100000;
    static constexpr uint32_t WRITERS_WAITING = 0x3FF00000;
    static constexpr uint32_t WRITER         = 0x80000000;

    CLock();
    ~CLock();
    CLock(const CLock&)            = delete;
    CLock& operator=(const CLock&) = delete;

    void EnterRead();
    void LeaveRead();
    void EnterWrite();
    void LeaveWrite();

    uint32_t Status() const { return m_status.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_status{0};
    LxSemaphore*          m_readerSem;
    LxEvent*              m_writerEvent;
};
