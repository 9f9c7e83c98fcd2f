# The image services read and write files through the core runtime's file
# layer, which runs on the executive, which uses the core runtime again, and
# the lights file their omni lights in the path subsystem's partition grid:
# the linker needs further passes over that cycle after the graphics core.
set_property(TARGET kv_gfx PROPERTY LINK_INTERFACE_MULTIPLICITY 4)

# The GL ES back end draws through EGL and GL ES (Mesa), linked as any library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KV_GLES REQUIRED IMPORTED_TARGET egl glesv2)
target_link_libraries(kv_gfx PUBLIC PkgConfig::KV_GLES)
