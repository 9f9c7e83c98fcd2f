// The process's own arguments, as the kernel holds them.
#pragma once

// argv (program path first) in one block from MemAlloc; free with
// LxCmdLineFree. Null when they cannot be read.
char** LxCmdLineArgs(unsigned* argc);
void   LxCmdLineFree(char** argv);
