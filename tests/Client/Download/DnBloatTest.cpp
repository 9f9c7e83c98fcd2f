// Downloaded files classified by their container type and dispatched to the
// expansion of their type, with the failure and mismatch rules applied to
// what an expansion gives back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Riff.h"
#include "Client/Download/DnBloat.h"
#include "support/LogCapture.h"

namespace {

// A container as the RIFF module itself writes it, with one chunk.
std::string Riff(uint8_t type) {
    HRiff            riff  = RiffCreate(type);
    TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, 0x41424344);
    chunk->Add(7);
    RiffChunkUnlockWrite(riff, 0x41424344);
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    RiffClose(riff);
    return std::string(saved.begin(), saved.end());
}

struct Case {
    const char* name;
    std::string data;
    DnBloatType type;
    uint32_t    classify;
    uint32_t    failed;
};

std::vector<Case> Cases() {
    return {
        {"plain text", "plain bytes", DN_BLOAT_NONE, 0, 0},
        {"empty", "", DN_BLOAT_NONE, 0, 0},
        {"short ATEX", "ATE", DN_BLOAT_NONE, 0, 0},
        {"short signature", "ffxv", DN_BLOAT_NONE, 0, 0},
        {"ATEX", "ATEX\x10\x00", DN_BLOAT_TEXTURE, 0, 0},
        {"ATTX", "ATTXdata", DN_BLOAT_ATTX, 0, 0},
        {"RIFF 1", Riff(1), DN_BLOAT_SERVER_MAP, 0, 1},
        {"RIFF 2", Riff(2), DN_BLOAT_MODEL, 0, 0},
        {"RIFF 3", Riff(3), DN_BLOAT_MAP, 3, 0},
        {"RIFF 4", Riff(4), DN_BLOAT_INVALID, 0, 1},
        {"RIFF 5", Riff(5), DN_BLOAT_MODEL5, 0, 0},
        {"RIFF 8", Riff(8), DN_BLOAT_PLAIN, 0, 0},
        {"RIFF 9", std::string("ffxv\x09", 5), DN_BLOAT_INVALID, 0, 1},
        {"RIFF 0", std::string("ffxv\x00", 5), DN_BLOAT_INVALID, 0, 1},
    };
}

}  // namespace

// No expansion is installed: every file is kept as it came, and only the
// files no client may have fail.
TEST(DnBloatTest, TypesByTheTableAndFilesKeptAsTheyCame) {
    LogCapture log;
    for (const Case& c : Cases()) {
        EXPECT_EQ(DnBloatGetType(uint32_t(c.data.size()), c.data.data()), c.type) << c.name;
        EXPECT_EQ(DnBloatClassify(uint32_t(c.data.size()), c.data.data()), c.classify) << c.name;
        uint32_t             failed = 99;
        std::vector<uint8_t> out;
        void*                state = nullptr;
        DnBloat(0x1234, uint32_t(c.data.size()), c.data.data(), &failed, &out, &state);
        EXPECT_EQ(failed, c.failed) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        EXPECT_EQ(state, nullptr) << c.name;
    }
    EXPECT_TRUE(log.Has(u"DnBloat: file 0x1234 is a server map"));
    EXPECT_TRUE(log.Has(u"DnBloat: file 0x1234 has the invalid riff type 9"));
    // Once per type, however many files of it arrive.
    for (uint32_t type : {1u, 3u, 4u, 5u, 6u}) {
        std::u16string line = u"no expansion for file type " + std::u16string(1, char16_t(u'0' + type)) + u" yet";
        size_t         n    = 0;
        for (const std::u16string& l : log.lines)
            n += l.find(line) != std::u16string::npos;
        EXPECT_EQ(n, 1u) << type;
    }
}

namespace {

std::vector<uint8_t> s_output;
bool                 s_result;
uint32_t             s_bloatCalls;

bool Expand(uint32_t, uint32_t, const void*, std::vector<uint8_t>* out, void** state) {
    ++s_bloatCalls;
    *out = s_output;
    if (state)
        *state = s_bloatCalls < 2 ? &s_bloatCalls : nullptr;  // unfinished after the first call
    return s_result;
}

}  // namespace

TEST(DnBloatTest, ExpansionResultsAndTheMismatchRule) {
    std::string map = Riff(3);
    std::vector<uint8_t> input(map.begin(), map.end());
    std::vector<uint8_t> longer = input;
    longer.push_back(0xEE);
    std::vector<uint8_t> different = longer;
    different[0] ^= 1;
    std::vector<uint8_t> shorter(input.begin(), input.end() - 1);
    struct Row {
        const char*          name;
        std::vector<uint8_t> output;
        bool                 result;
        uint32_t             failed;
        bool                 mismatch;
    } rows[] = {
        {"input then more", longer, true, 0, false},
        {"other leading bytes", different, true, 0, true},
        {"shorter", shorter, true, 0, true},
        {"empty", {}, true, 0, false},
        {"failed", longer, false, 1, false},
    };
    DnBloatSetExpansion(DN_BLOAT_MAP, Expand);
    for (const Row& r : rows) {
        LogCapture log;
        s_output = r.output;
        s_result = r.result;
        uint32_t             failed = 99;
        std::vector<uint8_t> out;
        DnBloat(0x77, uint32_t(input.size()), input.data(), &failed, &out, nullptr);
        EXPECT_EQ(failed, r.failed) << r.name;
        EXPECT_EQ(out, r.output) << r.name;  // used all the same
        EXPECT_EQ(log.Has(u"Bloating mismatch 0x77 type 3"), r.mismatch) << r.name;
    }
    DnBloatSetExpansion(DN_BLOAT_MAP, nullptr);

    // An incremental expansion is judged only once it has finished.
    std::string model = Riff(2);
    DnBloatSetExpansion(DN_BLOAT_MODEL, Expand);
    s_bloatCalls  = 0;
    s_result = false;
    void*    state  = nullptr;
    uint32_t failed = 99;
    std::vector<uint8_t> out;
    DnBloat(0x78, uint32_t(model.size()), model.data(), &failed, &out, &state);
    EXPECT_NE(state, nullptr);
    EXPECT_EQ(failed, 0u);
    DnBloat(0x78, uint32_t(model.size()), model.data(), &failed, &out, &state);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(failed, 1u);
    DnBloatSetExpansion(DN_BLOAT_MODEL, nullptr);

    // The conversion of an ATTX image always counts as a success, its result ignored.
    DnBloatSetExpansion(DN_BLOAT_ATTX, Expand);
    s_output = {1, 2, 3};
    std::string attx = "ATTXimage";
    DnBloat(0x79, uint32_t(attx.size()), attx.data(), &failed, &out, nullptr);
    EXPECT_EQ(failed, 0u);
    EXPECT_TRUE(out.empty());
    DnBloatSetExpansion(DN_BLOAT_ATTX, nullptr);
}

namespace {

std::atomic<int> s_inside;
std::atomic<int> s_overlaps;

// Writes of one file id: two at once would interleave.
void Write() {
    if (s_inside.fetch_add(1) != 0)
        ++s_overlaps;
    std::this_thread::yield();
    s_inside.fetch_sub(1);
}

bool ExpandWriting(uint32_t, uint32_t, const void*, std::vector<uint8_t>*, void**) {
    Write();
    return true;
}

}  // namespace

// The archive layer's threads expanding one file id and a loader expanding it
// on first use never write it at the same time.
TEST(DnBloatTest, ExpansionsOfOneFileIdTakeTurns) {
    std::string model = Riff(2);
    DnBloatSetExpansion(DN_BLOAT_MODEL, ExpandWriting);
    s_overlaps = 0;
    auto expander = [&] {
        for (int i = 0; i < 2000; ++i) {
            uint32_t             failed = 0;
            std::vector<uint8_t> out;
            DnBloat(0x4242, uint32_t(model.size()), model.data(), &failed, &out, nullptr);
        }
    };
    auto loader = [] {
        for (int i = 0; i < 2000; ++i) {
            DnBloatLockFile(0x4242);
            DnBloatLockFile(0x4242);  // re-entrant
            Write();
            DnBloatUnlockFile(0x4242);
            DnBloatUnlockFile(0x4242);
        }
    };
    std::thread a(expander), b(expander), c(loader);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(s_overlaps, 0);
    DnBloatSetExpansion(DN_BLOAT_MODEL, nullptr);
}
