#pragma once

#include <filesystem>
#include <string_view>

// A folder or file of the checkout this build was configured from. Tests find
// their pictures and seeds through it, not through __FILE__: the compiler
// cache hands out objects compiled in another checkout, with that checkout's
// paths inside them.
std::filesystem::path SourceTreePath(std::string_view relative);
