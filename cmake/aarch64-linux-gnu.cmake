# Cross-building for arm64 (aarch64) Linux on a Debian amd64 machine, with
# Debian's cross compilers and the arm64 static libraries of Debian
# multiarch (dpkg --add-architecture arm64; libyaml-dev:arm64,
# nettle-dev:arm64, and for the tests libgtest-dev:arm64 and
# libssl-dev:arm64):
#
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
#
# The tests run under qemu-user: CTest and gtest_discover_tests put the
# emulator before every program they start, and the end-to-end tests before
# every program those start (binfmt_misc need not be set up).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
find_program(CMAKE_STRIP ${triplet}-strip)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_LIBRARY_PATH /usr/lib/${triplet})

# Every program static, the tests' too: under qemu-user (7.2, Debian 12's)
# a child that a dynamically linked program forks hangs before it runs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(OPENSSL_USE_STATIC_LIBS TRUE)

find_program(CERTIFICATE_METRICS_QEMU qemu-aarch64-static qemu-aarch64)
if(CERTIFICATE_METRICS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CERTIFICATE_METRICS_QEMU})
endif()
