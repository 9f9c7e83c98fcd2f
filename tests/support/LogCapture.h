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
    // The lines but those of the sounds placed in the world, which a
    // running game logs as it plays them.
    std::vector<std::u16string> NotSounds() const {
        std::vector<std::u16string> out;
        for (const std::u16string& line : lines)
            if (line.rfind(u"Sound: 3D '", 0) != 0)
                out.push_back(line);
        return out;
    }

    std::vector<std::u16string> lines;
    std::vector<int32_t>        severities;  // each line's LogSeverity
};
