// What the X tools report of a window of a test's private X server: its
// geometry (xwininfo), the decorations word of its motif hints (xprop), and
// the text a part of it shows as an OCR engine reads the X server's pixels
// (ImageMagick's import, tesseract): a reader that knows nothing of our fonts.
#pragma once
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/XServer.h"

struct XWindowGeometry {
    int32_t x = -1, y = -1, width = -1, height = -1;
    bool    operator==(const XWindowGeometry&) const = default;
    std::string Text() const {
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
               std::to_string(height);
    }
};

// An X tool under a time limit: one that waits on the window fails the test
// instead of hanging it.
inline std::vector<std::string> XToolLimited(std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "-k", "5", "30"});
    return args;
}

// The window's absolute position and size; -1 for what xwininfo did not say.
inline XWindowGeometry XWindowGetGeometry(const std::string& xid) {
    const std::string out = RunProgramOutput(XToolLimited({"xwininfo", "-id", xid}));
    XWindowGeometry   g;
    std::smatch       m;
    if (std::regex_search(out, m, std::regex("Absolute upper-left X: +(-?\\d+)")))
        g.x = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Absolute upper-left Y: +(-?\\d+)")))
        g.y = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Width: +(\\d+)")))
        g.width = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Height: +(\\d+)")))
        g.height = std::stoi(m[1]);
    return g;
}

// The decorations word of the window's motif hints, -1 without hints.
inline int32_t XWindowGetDecorations(const std::string& xid) {
    const std::string out = RunProgramOutput(XToolLimited({"xprop", "-id", xid, "_MOTIF_WM_HINTS"}));
    std::smatch       m;
    if (!std::regex_search(out, m, std::regex("= *(0x[0-9a-f]+|\\d+), *(0x[0-9a-f]+|\\d+), *(0x[0-9a-f]+|\\d+)")))
        return -1;
    return int32_t(std::stoul(m[3], nullptr, 0));
}

// The text shown in a rectangle of the window (pixels, from its top left), as
// tesseract reads it from the X server's picture of the window. The crop is
// enlarged, turned dark on light and made two-tone, which the engine reads
// best (smoothed small digits read as others: 9 as 3, 1 as l); it runs in
// the C locale on one thread, so that neither the test's locale nor the
// machine's load changes what it reads. "" when a tool failed.
inline std::string XWindowReadText(const std::string& xid, int32_t x, int32_t y, int32_t width, int32_t height) {
    TempFolder        folder;
    const std::string picture = folder / "crop.png";
    const std::string crop    = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                             std::to_string(y);
    const std::string shot = folder / "shot.png";
    if (RunProgram(XToolLimited({"import", "-window", xid, "-crop", crop, "+repage", shot})) != 0)
        return "";
    // ImageMagick's own convert by its path: a machine may put another first.
    if (RunProgram(XToolLimited({"/usr/bin/convert", shot, "-colorspace", "Gray", "-resize", "400%", "-negate",
                                 "-threshold", "57%", picture})) != 0)
        return "";
    return RunProgramOutput(XToolLimited({"env", "LC_ALL=C", "OMP_THREAD_LIMIT=1", "tesseract", picture, "stdout",
                                          "--psm", "6", "quiet"}));
}
