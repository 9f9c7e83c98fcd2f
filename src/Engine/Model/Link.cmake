# The effect tables read the art root from the environment through the
# executive's OS wrappers.
target_link_libraries(kv_model PUBLIC kv_executive)
