/*
 * Gathers log messages for tests: the constructor registers one plain function as a sink, and that
 * function appends to the single live capture, found through a file-wide pointer under a lock the
 * searches share.
 */
#include "LogCapture.h"

#include <mutex>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

LogCapture* s_capture;
std::mutex  s_lock;  // messages may come from I/O workers

void Capture(LogSeverity severity, const char16_t text[]) {
    std::lock_guard<std::mutex> held(s_lock);
    if (s_capture) {
        // Both vectors grow together under the lock, so index i names the same message in each.
        s_capture->lines.push_back(text);
        s_capture->severities.push_back(severity);
    }
}

}  // namespace

LogCapture::LogCapture() {
    ASSERT(!s_capture);
    s_capture = this;
    LogAddSink(Capture);
}

LogCapture::~LogCapture() {
    LogRemoveSink(Capture);
    s_capture = nullptr;
}

bool LogCapture::Has(const char16_t text[]) const {
    std::lock_guard<std::mutex> held(s_lock);
    for (const std::u16string& line : lines)
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

size_t LogCapture::Count(const char16_t text[]) const {
    std::lock_guard<std::mutex> held(s_lock);
    size_t                      n = 0;
    // A line holding the text twice still counts once.
    for (const std::u16string& line : lines)
        n += line.find(text) != std::u16string::npos;
    return n;
}
