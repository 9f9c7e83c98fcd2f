# The OpenAL device is built against OpenAL Soft; only this folder includes its headers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KV_OPENAL REQUIRED IMPORTED_TARGET openal)
target_link_libraries(kv_sound PUBLIC PkgConfig::KV_OPENAL)
