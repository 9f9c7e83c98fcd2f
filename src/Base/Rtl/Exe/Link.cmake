# The file and stream manager of the core runtime runs on the executive's
# overlapped files, which in turn use the core runtime: the two libraries call
# each other, and the linker must see them as one cycle.
target_link_libraries(kv_base PUBLIC kv_executive)
