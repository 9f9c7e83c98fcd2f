// Text services of the C library that depend on a locale, pinned to the C
// locale so that the process locale never changes how numbers read.
#pragma once

// strtof in the C locale.
float LxStrToFloat(const char text[], const char** end);
