# The image services read and write files through the core runtime's file
# layer, which runs on the executive, which uses the core runtime again: the
# linker needs one more pass over that cycle after the graphics core.
set_property(TARGET kv_gfx PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
