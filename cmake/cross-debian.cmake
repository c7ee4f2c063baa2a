# Shared part of the cross toolchain files (cmake/toolchain-*.cmake): Debian's cross compiler
# for LISTUPD_CROSS_TRIPLET, the target's libraries through Debian's multiarch
# (/usr/lib/TRIPLET, with the headers of /usr/include), and the target's programs run under
# qemu-user. They run with the target's own C and C++ run-times from multiarch (libc6:ARCH,
# libstdc++6:ARCH), as on a Debian system of that architecture: the dynamic loader and the C
# library must come from one build of glibc, and the cross compiler's copies under /usr/TRIPLET
# are of another Debian revision. ctest runs the tests through the emulator, and the tests run
# the programs they start through it too (LISTUPD_TEST_EMULATOR, set for them by the build).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${LISTUPD_CROSS_PROCESSOR}")
set(CMAKE_C_COMPILER "${LISTUPD_CROSS_TRIPLET}-gcc")
set(CMAKE_CXX_COMPILER "${LISTUPD_CROSS_TRIPLET}-g++")
set(CMAKE_LIBRARY_ARCHITECTURE "${LISTUPD_CROSS_TRIPLET}")
set(CMAKE_CROSSCOMPILING_EMULATOR "/usr/bin/${LISTUPD_CROSS_QEMU}")
# pkg-config reads the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${LISTUPD_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
