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
    Base/Os/OsMutex Base/Os/OsError Base/Os/OsShell Base/Os/OsJpeg
    Base/Os/ExeHeapCli Base/Os/ErrDump Base/Os/ExeTime)

kv_subsystem(executive LABEL executive DEPENDS base gfx
  PATTERNS
    Base/Os/* Base/Os/Exe/** Base/Os/Install/** Base/Os/Ime/**
    Engine/Event/** Client/Param/**)

kv_subsystem(net LABEL net DEPENDS base executive game path
  PATTERNS Net/** Client/Net/** Client/Download/**)

# Later subsystems; until they are built, their folders hold what the program's
# start-up needs of them.
# The alert box draws with the download dialogs' controls; the constant
# tables' time and key texts are coded texts of the text module.
kv_subsystem(game LABEL game DEPENDS base executive gfx net ui frame map path agent
  PATTERNS Client/Const/** Client/Char/** Client/Alert/** Client/Mission/** Client/Party/** Client/Item/**
    Client/Account/**
    Client/Friend/** Client/Chat/**
    Client/Guild/** Client/Cinematic/** Client/Gadget/** Client/Trade/**)
# Before gfx, whose Engine/Gr/** would otherwise take the image library's files.
kv_subsystem(image LABEL image DEPENDS base PATTERNS Engine/Gr/Img/** Engine/Gr/Fnt/**)
# The lights file their omni lights in the path subsystem's partition grid.
kv_subsystem(gfx LABEL gfx DEPENDS base image path PATTERNS Engine/Gr/** Engine/Services/PostProc/**)
kv_subsystem(model LABEL model DEPENDS base gfx sound
  PATTERNS Engine/Model/** Engine/Services/MeshReduce/**)
kv_subsystem(path LABEL path DEPENDS base net map
  PATTERNS Engine/Agent/** Engine/Map/Path/** Engine/Map/PathEngine/**
    Engine/Services/Partition Engine/Services/BitArray2d Engine/Services/GridWalker)
# The ground of the loaded map: its chunks, task queues and triangle tables.
# The map's cube maps make graphics objects, so they are built with the
# terrain, their one user.
kv_subsystem(terrain LABEL terrain DEPENDS base gfx map
  PATTERNS Engine/Map/Terrain/** Engine/Map/CubeMap/**)
# The map file, its loader and its small elements; the other element folders
# belong to their own subsystems, whose handlers the loader calls.
kv_subsystem(map LABEL map DEPENDS base executive gfx model terrain path sound
  PATTERNS Engine/Map/* Engine/Map/Elements/** Engine/Map/Sound/** Engine/Map/Vis/** Engine/Map/Occluders/**
  Engine/Map/Water/** Engine/Map/Shore/** Engine/Map/Props/** Engine/Map/Env/** Engine/Map/Zones/**
  Engine/Map/Overlay/** Engine/Map/Sight/**)
kv_subsystem(agent LABEL agent DEPENDS base executive gfx model path map frame net game ui PATTERNS Client/Composite/** Client/AgentView/** Client/Comm/**)
kv_subsystem(sound LABEL sound DEPENDS base executive map PATTERNS Engine/Sound/**)
# The frame system: the interface's frames, their class chains and messages.
kv_subsystem(frame LABEL frame DEPENDS base executive ui PATTERNS Engine/Frame/**)
# The controls are frame classes: the ui library and the frame library call each other.
kv_subsystem(ui LABEL ui DEPENDS base executive net frame game gfx model map agent sound
  PATTERNS Engine/Text/** Engine/Controls/** Engine/Dialog/** Client/Lang/** Client/Ui/** Client/Pref/**)

# The engine's parts working together on the content set: tests only
# (tests/Engine/Scene), no sources of its own.
kv_subsystem(scene LABEL scene DEPENDS base PATTERNS Engine/Scene/**)

# The program's start-up reaches every subsystem, so it is linked after them all.
kv_subsystem(main LABEL executive DEPENDS base executive net game image gfx model path agent sound ui
  PATTERNS Client/Main/**)

kv_finish_subsystems()
