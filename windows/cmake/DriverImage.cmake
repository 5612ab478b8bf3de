# SorvineCam.sys: the camera driver as a native 32-bit x86 kernel image, from
# the driver's own sources (the list the Linux build compiles) against
# mingw-w64's kernel, Kernel Streaming and USB headers. Freestanding: no C++
# runtime, no exceptions, no RTTI; its only imports are the kernel's.
include(${SV_ROOT}/driver/sources.cmake)
list(TRANSFORM SV_DRIVER_SOURCES PREPEND ${SV_ROOT}/driver/)
add_library(SorvineCam MODULE
  ${SV_DRIVER_SOURCES}
  ${SV_ROOT}/driver/sorvinecam_module.cpp
  # 64-bit division goes to the kernel's helpers instead of libgcc's.
  ${SV_ROOT}/driver/x86_division.cpp)
set_target_properties(SorvineCam PROPERTIES PREFIX "" SUFFIX ".sys")
target_include_directories(SorvineCam PRIVATE ${SV_ROOT}/driver)
# <ntddk.h>, <wdm.h>, <usbdlib.h> live in the ddk folder of the headers.
target_include_directories(SorvineCam SYSTEM PRIVATE ${CMAKE_FIND_ROOT_PATH}/include/ddk)
target_compile_options(SorvineCam PRIVATE
  -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  # The kernel headers' structures are filled by designated initializers
  # that leave the rest zero, which is what the driver means.
  -Wno-missing-field-initializers)
target_compile_definitions(SorvineCam PRIVATE
  # <wdm.h> declares these two as intrinsics that <intrin.h> defines again.
  __INTRINSIC_DEFINED_InterlockedBitTestAndSet
  __INTRINSIC_DEFINED_InterlockedBitTestAndReset
  # <ksmedia.h>'s external-device-control block is user-mode only (TCHAR);
  # its guard leaves it out.
  __EDevCtrl__)
# A native image: DriverEntry (stdcall, 8 bytes of arguments) is the entry,
# nothing is exported, no start files or runtime libraries are linked, and
# the image loads at the usual driver base.
target_link_options(SorvineCam PRIVATE
  -nostdlib -s
  -Wl,--subsystem,native
  -Wl,--entry,_DriverEntry@8
  -Wl,--exclude-all-symbols
  -Wl,--image-base,0x10000
  # The map gives windows/check.sh DriverEntry's address.
  -Wl,-Map=$<TARGET_FILE:SorvineCam>.map)
# ksguid: the Kernel Streaming GUIDs as constant data (nothing imported).
target_link_libraries(SorvineCam PRIVATE ks ksguid ntoskrnl hal usbd)
