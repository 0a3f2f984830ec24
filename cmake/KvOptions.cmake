# -O2 rather than CMake's -O3: gcc 12 gives false -Wrestrict/-Warray-bounds
# reports on std::string code at -O3.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)

# Compile and link settings shared by every target of ours (not by third-party code).
add_library(kv_options INTERFACE)
target_include_directories(kv_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(kv_options INTERFACE -Wall -Wextra)
if(KV_WERROR)
  target_compile_options(kv_options INTERFACE -Werror)
endif()
if(WIN32)
  target_compile_definitions(kv_options INTERFACE
    __USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  # No mingw DLL travels with a program.
  target_link_options(kv_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()
if(NOT WIN32)
  # 64-bit file offsets and inode numbers on 32-bit Linux too (without them
  # readdir fails on large inode numbers and files stop at 2 GB).
  target_compile_definitions(kv_options INTERFACE _FILE_OFFSET_BITS=64)
endif()
if(KV_SANITIZE)
  set(KV_SAN_FLAGS -fsanitize=${KV_SANITIZERS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${KV_SAN_FLAGS})
  add_link_options(${KV_SAN_FLAGS})
endif()
if(KV_FUZZ)
  # Every library carries the fuzzer's coverage; only the fuzz targets link
  # libFuzzer itself (kv_add_fuzzer in fuzz/).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
