// Keeps every log message while alive, through one of the log's sinks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Has(const char16_t text[]) const;
    // Lines that hold the text.
    size_t Count(const char16_t text[]) const;
    void Clear() { lines.clear(), severities.clear(); }

    std::vector<std::u16string> lines;
    std::vector<int32_t>        severities;  // each line's LogSeverity
};
