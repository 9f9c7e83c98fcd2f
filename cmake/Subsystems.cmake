# Which folders make up which subsystem library. A source belongs to the first
# subsystem whose patterns match its path (relative to src/). Tests under tests/
# follow the same table by their mirrored path.
#
# Patterns: "Dir/**" every file below Dir, "Dir/*" files directly in Dir,
# "Dir/Name" one module (Name.cpp, Name*.cpp, and Name/ below Dir).
#
# kv_subsystem(<name> LABEL <ctest label> [DEPENDS <subsystem>...] PATTERNS ...)

kv_subsystem(base LABEL base
  PATTERNS
    Base/Rtl/** Base/Compress/** Base/Crypt/** Base/Services/** Base/Os/Linux/**
    # The core runtime's share of the OS wrappers; the rest of Base/Os is the executive's.
    Base/Os/OsStr Base/Os/OsPath Base/Os/Lock Base/Os/OsCmd Base/Os/OsFile
    Base/Os/OsMutex Base/Os/OsError
    Base/Os/ExeHeapCli Base/Os/ErrDump Base/Os/ExeTime)

kv_subsystem(executive LABEL executive DEPENDS base
  PATTERNS
    Base/Os/* Base/Os/Exe/** Base/Os/Install/** Base/Os/Ime/**
    Engine/Event/** Client/Main/** Client/Param/**)

kv_subsystem(net LABEL net DEPENDS base executive
  PATTERNS Net/** Client/Net/** Client/Download/**)

kv_finish_subsystems()
