# Cross build for armhf (32-bit Raspberry Pi OS and other ARMv7 boards with a hardware FPU):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
# scripts/test-cross armhf builds and tests with it.
set(LISTUPD_CROSS_TRIPLET arm-linux-gnueabihf)
set(LISTUPD_CROSS_PROCESSOR armv7l)
set(LISTUPD_CROSS_QEMU qemu-arm)
set(LISTUPD_DEB_ARCH armhf)  # the Debian architecture of its package
include("${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake")
