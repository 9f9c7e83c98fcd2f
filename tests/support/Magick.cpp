/*
 * Runs ImageMagick's convert through the shell and exchanges pictures with it as PAM files in a
 * temporary folder. The input is written as RGBA bytes, the command runs, and its output is parsed
 * back into packed ARGB words. A failed command or a malformed picture gives false.
 */
#include "Magick.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "TempFolder.h"

namespace {

// The distribution's own convert, not whatever wrapper comes first on the path.
std::string ConvertProgram() {
    FILE* f = std::fopen("/usr/bin/convert", "rb");
    if (!f)
        return "convert";
    std::fclose(f);
    return "/usr/bin/convert";
}

std::string ToPam(const MagickImage& image) {
    std::ostringstream out;
    out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::string text = out.str();
    // PAM wants the bytes as R, G, B, A, so 0x80FF2010 is written as FF 20 10 80.
    for (uint32_t p : image.pixels) {
        text += char(p >> 16);
        text += char(p >> 8);
        text += char(p);
        text += char(p >> 24);
    }
    return text;
}

bool FromPam(const std::string& data, MagickImage* image) {
    size_t end = data.find("ENDHDR\n");
    if (data.compare(0, 3, "P7\n") || end == std::string::npos)
        return false;
    // The header text starts after the three bytes of "P7\n"; an unknown key such as TUPLTYPE has
    // its one-word value read and dropped.
    std::istringstream header(data.substr(3, end - 3));
    std::string        key;
    uint32_t           depth = 0, maxval = 0;
    image->width = image->height = 0;
    while (header >> key) {
        if (key == "WIDTH")
            header >> image->width;
        else if (key == "HEIGHT")
            header >> image->height;
        else if (key == "DEPTH")
            header >> depth;
        else if (key == "MAXVAL")
            header >> maxval;
        else
            header >> key;
    }
    size_t count = size_t(image->width) * image->height;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + end + 7;
    // Checked before any pixel is read: a 2 by 2 picture of depth 4 needs 16 bytes after the
    // header.
    if (maxval != 255 || depth < 1 || depth > 4 || data.size() - end - 7 < count * depth)
        return false;
    image->pixels.resize(count);
    // Grey pictures come as one channel, or grey and alpha.
    bool grey = depth <= 2;
    for (size_t i = 0; i < count; ++i, p += depth) {
        uint32_t r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
        // Depths 1 and 3 carry no alpha and become opaque; at depth 2 the bytes 40 80 give
        // 0x80404040.
        uint32_t a = depth == 2 ? p[1] : depth == 4 ? p[3] : 255;
        image->pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return true;
}

}  // namespace

bool MagickConvert(const std::string& args, const MagickImage* input, MagickImage* output) {
    TempFolder  folder;
    std::string command = ConvertProgram() + " " + args + " pam:" + (folder / "out.pam");
    if (input) {
        WriteFileText(folder / "in.pam", ToPam(*input));
        // An input whose arguments lack "{in}" is refused, and only the first "{in}" is replaced.
        size_t at = command.find("{in}");
        if (at == std::string::npos)
            return false;
        command.replace(at, 4, folder / "in.pam");
    }
    command += " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return false;
    return FromPam(ReadFileText(folder / "out.pam"), output);
}
