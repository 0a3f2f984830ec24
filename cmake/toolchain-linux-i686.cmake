# 32-bit Linux: the libraries at the shipping word size, their tests run
# through qemu-i386 (these machines cannot start 32-bit programs themselves).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
# clang builds sanitized code in half gcc's time; gcc still compiles every
# source in the mingw builds.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
# Same float results as the other builds.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
