/*
 * Builds the reader-writer lock from one atomic word, a semaphore where readers sleep and an event
 * where writers sleep. Without contention only the word is touched. A leaving writer hands the
 * lock to the sleeping readers, while a woken writer must compete for it again. A thread must not
 * enter for reading twice: if a writer queues in between, each waits for the other.
 */
#include "Base/Os/RwLock.h"

#include "Base/Os/Linux/LxSync.h"
#include "Base/Rtl/Assert.h"

CLock::CLock() {
    // The limit of 1024 leaves room for the 1023 waiting readers the 10-bit field can count.
    m_readerSem = LxSemaphoreCreate(0, 1024);
    m_writerEvent = LxEventCreate(false, false);
}

CLock::~CLock() {
    ASSERTMSG(!m_status.load(), "!m_status");
    LxSemaphoreDestroy(m_readerSem);
    LxEventDestroy(m_writerEvent);
}

void CLock::EnterRead() {
    uint32_t status = m_status.load(std::memory_order_relaxed);
    for (;;) {
        // A merely waiting writer also stops new readers, so a steady stream of them cannot starve
        // it.
        if (status & (WRITER | WRITERS_WAITING)) {
            // Queue behind the writer; the writer that leaves hands us the lock.
            ASSERTMSG((status & READERS_WAITING) != READERS_WAITING, "readers waiting < 1023");
            if (m_status.compare_exchange_weak(status, status + READER_WAITING,
                                               std::memory_order_acquire)) {
                // LeaveWrite has already counted this reader as a holder, so m_status needs no
                // change after waking.
                bool rc = LxSemaphoreWait(m_readerSem, LX_INFINITE);
                ASSERTMSG(rc, "!rc");
                return;
            }
            continue;
        }
        // The count must never carry into the waiting readers' field.
        ASSERTMSG((status & READERS) != READERS, "readers < 1023");
        if (m_status.compare_exchange_weak(status, status + READER, std::memory_order_acquire))
            return;
    }
}

void CLock::LeaveRead() {
    uint32_t status = m_status.load(std::memory_order_relaxed);
    for (;;) {
        if (!(status & READERS))
            FATAL("CLock: reader not owned");
        uint32_t next = status - READER;
        if (m_status.compare_exchange_weak(status, next, std::memory_order_release)) {
            // Only the last reader out wakes a writer.
            if (!(next & READERS) && (next & WRITERS_WAITING))
                LxEventSet(m_writerEvent);
            return;
        }
    }
}

void CLock::EnterWrite() {
    bool counted = false;  // counted among the waiting writers
    uint32_t status = m_status.load(std::memory_order_relaxed);
    for (;;) {
        if (!(status & (WRITER | READERS))) {
            // Leaving the waiting count and taking the lock are one step: 0x00100000 becomes
            // 0x80000000.
            uint32_t next = (status - (counted ? WRITER_WAITING : 0)) | WRITER;
            if (m_status.compare_exchange_weak(status, next, std::memory_order_acquire))
                return;
            continue;
        }
        if (!counted) {
            ASSERTMSG((status & WRITERS_WAITING) != WRITERS_WAITING, "writers waiting < 1023");
            if (!m_status.compare_exchange_weak(status, status + WRITER_WAITING,
                                                std::memory_order_relaxed))
                continue;
            counted = true;
        }
        // Whoever lets the lock go while writers wait sets the event.
        LxEventWait(m_writerEvent, LX_INFINITE);
        // Waking grants nothing, as another writer may have got in first, so the state is tested
        // afresh.
        status = m_status.load(std::memory_order_relaxed);
    }
}

void CLock::LeaveWrite() {
    uint32_t status = m_status.load(std::memory_order_relaxed);
    for (;;) {
        ASSERTMSG(status & WRITER, "CLock: writer not owned");
        uint32_t waiting = (status & READERS_WAITING) / READER_WAITING;
        // Waiting readers go before waiting writers. With one writer and two readers waiting,
        // 0x80100800 becomes 0x00100002, and the second of those readers to leave sets the event.
        if (waiting) {
            // The waiting readers become holders in the same step.
            uint32_t next = (status & ~(WRITER | READERS_WAITING)) + waiting * READER;
            if (m_status.compare_exchange_weak(status, next, std::memory_order_release)) {
                LxSemaphoreRelease(m_readerSem, waiting);
                return;
            }
            continue;
        }
        if (m_status.compare_exchange_weak(status, status & ~WRITER, std::memory_order_release)) {
            if (status & WRITERS_WAITING)
                LxEventSet(m_writerEvent);
            return;
        }
    }
}
