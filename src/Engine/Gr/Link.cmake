# The image services read and write files through the core runtime's file
# layer, which runs on the executive, which uses the core runtime again: the
# linker needs one more pass over that cycle after the graphics core.
set_property(TARGET kv_gfx PROPERTY LINK_INTERFACE_MULTIPLICITY 3)

# The GL ES back end draws through EGL and GL ES (Mesa), linked as any library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KV_GLES REQUIRED IMPORTED_TARGET egl glesv2)
target_link_libraries(kv_gfx PUBLIC PkgConfig::KV_GLES)
