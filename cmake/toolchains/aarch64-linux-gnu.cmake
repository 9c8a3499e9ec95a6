# Builds for 64-bit ARM with Debian's cross compiler (g++-aarch64-linux-gnu), and runs what it
# builds, the tests included, under qemu-user:
#   cmake -S . -B build-aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
