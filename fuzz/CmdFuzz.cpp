// The command-line parser over arbitrary UTF-16 text, against a table with
// every kind of definition, positionals included.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/Cmd.h"

namespace {

const CmdArgDef kDefs[] = {
    {CMD_TYPE_FLAG, u"a", 0},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"ab", 1},
    {CMD_TYPE_UNSIGNED, u"port", 2},
    {CMD_TYPE_STRING, u"portal", 3},
    {CMD_TYPE_FLOAT, u"rate", 4},
    {CMD_TYPE_INT | CMD_FLAG_CASE_SENSITIVE, u"Delta", 5},
    {CMD_POS_REQUIRED | CMD_TYPE_STRING, nullptr, 6},
    {CMD_POS_OPTIONAL | CMD_TYPE_UNSIGNED, nullptr, 7},
};

void OnError(const char16_t*, CmdError, const char16_t*, const char16_t*, void*) {}
bool OnExtra(const char16_t* text, void*) { return text[0] != u'x'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> line(size / 2 + 1, 0);
    for (size_t i = 0; i < size / 2; ++i) {
        char16_t ch = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        // "@" names a file: keep the fuzzer off the disk.
        line[i] = ch == u'@' ? u'#' : ch;
    }
    HCmdParser parser = CmdParserCreate(kDefs, sizeof(kDefs) / sizeof(kDefs[0]));
    CmdParse(parser, OnExtra, OnError, line.data(), nullptr);
    for (uint32_t id = 0; id < 8; ++id)
        (void)CmdGetValue(parser, id);
    CmdParserClose(parser);
    return 0;
}
