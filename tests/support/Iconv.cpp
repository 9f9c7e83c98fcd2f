/*
 * Converts a buffer in one iconv call, reporting failures as test failures.
 */
#include "Iconv.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>

std::string IconvConvert(const char* to, const char* from, const void* data, size_t bytes) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, iconv_t(-1)) << to << " from " << from;
    if (cd == iconv_t(-1))
        return {};
    // 10 input bytes get room for 56; output beyond that fails with E2BIG.
    std::string out(bytes * 4 + 16, '\0');
    char*       in     = const_cast<char*>(static_cast<const char*>(data));
    size_t      inLeft = bytes;
    char*       o      = out.data();
    size_t      oLeft  = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &oLeft), size_t(-1)) << std::strerror(errno);
    iconv_close(cd);
    // iconv counts oLeft down as it writes, so a failed conversion still returns the part already
    // converted.
    out.resize(out.size() - oLeft);
    return out;
}
