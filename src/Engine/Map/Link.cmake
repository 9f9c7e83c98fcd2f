# The map loader calls every element's handlers (terrain, paths, lights, cube
# maps) and the executive, all of which reach back into the core runtime: the
# linker needs further passes over that cycle after the map library.
set_property(TARGET kv_map PROPERTY LINK_INTERFACE_MULTIPLICITY 5)
