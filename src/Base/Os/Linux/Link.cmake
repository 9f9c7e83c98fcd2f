# Libraries behind the Linux layer.
find_package(X11 REQUIRED)
target_link_libraries(kv_base PUBLIC X11::X11)

# The window side of the platform layer: SDL2 for windows, input, gamepads and the
# clipboard, SDL2_ttf (with the DejaVu fonts) for the text of dialog windows.
find_package(SDL2 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KV_SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
target_link_libraries(kv_base PUBLIC SDL2::SDL2 PkgConfig::KV_SDL2_TTF)
