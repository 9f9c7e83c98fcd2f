# Libraries behind the Linux layer.
find_package(X11 REQUIRED)
target_link_libraries(kv_base PUBLIC X11::X11)
