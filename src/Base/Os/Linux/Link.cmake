# Libraries behind the Linux layer.
find_package(X11 REQUIRED)
target_link_libraries(kv_base PUBLIC X11::X11)

# The window side of the platform layer: SDL2 for windows, input, gamepads and the
# clipboard, SDL2_ttf (with the DejaVu fonts) for the text of dialog windows.
find_package(SDL2 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KV_SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
target_link_libraries(kv_base PUBLIC SDL2::SDL2 PkgConfig::KV_SDL2_TTF)

# Call traces with file and line come from the compiler's own libbacktrace; its
# header sits in GCC's private include folder, which clang does not search.
file(GLOB KV_BACKTRACE_HEADERS /usr/lib/gcc/x86_64-linux-gnu/*/include/backtrace.h)
list(SORT KV_BACKTRACE_HEADERS COMPARE NATURAL ORDER DESCENDING)
list(GET KV_BACKTRACE_HEADERS 0 KV_BACKTRACE_HEADER)
get_filename_component(KV_BACKTRACE_DIR ${KV_BACKTRACE_HEADER} DIRECTORY)
get_filename_component(KV_BACKTRACE_LIBDIR ${KV_BACKTRACE_DIR} DIRECTORY)
find_library(KV_BACKTRACE_LIB backtrace PATHS ${KV_BACKTRACE_LIBDIR} REQUIRED)
# Only the Linux layer includes it, and as a system header it brings no warnings.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/Base/Os/Linux/LxDebug.cpp APPEND PROPERTY
  COMPILE_OPTIONS -isystem ${KV_BACKTRACE_DIR})
target_link_libraries(kv_base PUBLIC ${KV_BACKTRACE_LIB})

# The saved login goes to the Secret Service through libsecret (GLib stays
# inside LxSecret.cpp).
pkg_check_modules(KV_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(kv_base PUBLIC PkgConfig::KV_SECRET)

# The desktop portal's folder chooser over the session bus (LxPortal).
pkg_check_modules(KV_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(kv_base PUBLIC PkgConfig::KV_GIO)

# The account portal's HTTP client (LxWeb).
find_package(CURL REQUIRED)
target_link_libraries(kv_base PUBLIC CURL::libcurl)

# JPEG writing (LxJpeg) through libjpeg-turbo's libjpeg interface, which lets
# the picture be coded in bands with restart markers.
pkg_check_modules(KV_LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(kv_base PUBLIC PkgConfig::KV_LIBJPEG)
