// The agent view's character, gadget, mannequin and selection calls made
// while alive, each by name with its argument words (floats as their bits),
// in call order: what the view would be asked to show before the views are
// built.
#pragma once
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Client/AgentView/AvCharStandIn.h"

struct AvCall {
    std::string           call;
    std::vector<uint32_t> args;
    bool operator==(const AvCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const AvCall& c) {
    out << c.call << " {";
    for (size_t i = 0; i < c.args.size(); ++i)
        out << (i ? ", " : "") << "0x" << std::hex << c.args[i] << std::dec;
    return out << "}";
}

inline uint32_t AvWord(float value) {
    return std::bit_cast<uint32_t>(value);
}

class AvCallLog {
public:
    AvCallLog() {
        Calls().clear();
        AvCharStandInSetTapForTest([](const char call[], uint32_t count, const uint32_t args[]) {
            Calls().push_back({call, std::vector<uint32_t>(args, args + count)});
        });
    }
    ~AvCallLog() { AvCharStandInSetTapForTest(nullptr); }
    AvCallLog(const AvCallLog&) = delete;
    AvCallLog& operator=(const AvCallLog&) = delete;

    const std::vector<AvCall>& calls() const { return Calls(); }
    // The calls so far, the log emptied.
    std::vector<AvCall> Take() {
        std::vector<AvCall> taken;
        taken.swap(Calls());
        return taken;
    }

private:
    static std::vector<AvCall>& Calls() {
        static std::vector<AvCall> s_calls;
        return s_calls;
    }
};
