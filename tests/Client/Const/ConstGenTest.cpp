// The generated tables are the generator's output: running it again gives
// the committed files byte for byte, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// Runs the generator into a temporary folder, so the committed tables are only read, never
// overwritten.
TEST(ConstGen, TheGeneratorGivesTheCommittedFiles) {
    fs::path   root = SourceTreePath("tests/Client/Const") / "../../..";
    fs::path   data = root / "src/Client/Const/Data";
    TempFolder out;
    ShellOutput("python3 '" + (root / "tools/gen-const").string() + "' '" + out.Path() + "'");
    std::set<std::string> generated, committed;
    for (const auto& e : fs::directory_iterator(out.Path()))
        generated.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(data))
        committed.insert(e.path().filename().string());
    // Comparing the name sets catches a file missing on either side, which the loop over the
    // generated names alone would not.
    EXPECT_EQ(generated, committed) << "run tools/gen-const";
    for (const std::string& name : generated) {
        std::string text = ReadFileText(out / name);
        // Two empty strings would compare equal below, so emptiness is checked on its own.
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_TRUE(text == ReadFileText((data / name).string())) << name << " differs: run tools/gen-const";
    }
}

}  // namespace
