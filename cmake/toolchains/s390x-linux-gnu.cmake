# Builds for IBM Z, a big-endian processor, with Debian's cross compiler (g++-s390x-linux-gnu),
# and runs what it builds, the tests included, under qemu-user:
#   cmake -S . -B build-s390x --toolchain cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
