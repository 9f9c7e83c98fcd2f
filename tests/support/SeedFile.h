// Fuzz seeds made from what the tests run: the stored file must hold the
// bytes made now (KV_WRITE_REFERENCE=1 writes them again first).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline void SeedFileCheck(const std::filesystem::path& path, const std::vector<uint8_t>& want) {
    if (std::getenv("KV_WRITE_REFERENCE")) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(want.data()), std::streamsize(want.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    std::ifstream              in(path, std::ios::binary);
    const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(got == want) << path << ": run with KV_WRITE_REFERENCE=1 to write it again";
}
