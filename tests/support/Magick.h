// Pictures from ImageMagick's convert, for tests that compare with it: its
// built-in pictures ("logo:", "rose:", "wizard:") and its resizes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ARGB 8888 pixels (0xAARRGGBB), rows packed.
struct MagickImage {
    uint32_t              width  = 0;
    uint32_t              height = 0;
    std::vector<uint32_t> pixels;
};

// Runs convert with `input` (written to a temporary file that "{in}" in the
// arguments names) or none, and reads the picture it writes. The arguments
// are the test's own constants and go to the shell as they stand. False when
// convert is missing or its output is not a picture.
bool MagickConvert(const std::string& args, const MagickImage* input, MagickImage* output);
