# dos.cmake -- the toolchain of the DOS program (make dos): Debian's g++ with
# -m16 makes 32-bit code that runs in real mode, GNU ld links it with our
# script into an MZ executable. No C library, no libgcc.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# The compiler checks link nothing: there is no run time to link against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(VELMORA_DOS ON CACHE BOOL "Build the DOS program" FORCE)

set(VELMORA_DOS_FLAGS "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-pic \
-fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -fno-gnu-unique -fno-tree-loop-distribute-patterns \
-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${VELMORA_DOS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VELMORA_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16")
# Small code, not CMake's -O3: code, data, bss and stack share 64 KB.
foreach(language C CXX ASM)
  set(CMAKE_${language}_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "" FORCE)
endforeach()
