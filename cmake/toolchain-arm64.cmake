# Cross build for arm64 (64-bit Raspberry Pi OS, other ARMv8 boards and servers):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
# scripts/test-cross arm64 builds and tests with it.
set(LISTUPD_CROSS_TRIPLET aarch64-linux-gnu)
set(LISTUPD_CROSS_PROCESSOR aarch64)
set(LISTUPD_CROSS_QEMU qemu-aarch64)
set(LISTUPD_DEB_ARCH arm64)  # the Debian architecture of its package
include("${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake")
