/*
 * Makes a uniquely named folder for a test and removes it with its object, and reads and writes
 * whole files unconverted.
 */
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvtest-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real path afterwards.
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // With an error code passed, a failed removal is ignored instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::u16string TempFolder::PathW(const std::string& name) const {
    std::string narrow = name.empty() ? m_path : *this / name;
    return std::u16string(narrow.begin(), narrow.end());  // test folders are ASCII
}

std::string ReadFileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}
