# The driver's own sources, relative to driver/: the Linux build's driver_core
# and the Windows build's SorvineCam.sys compile the same list.
set(SV_DRIVER_SOURCES
  scripts/interpreter.cpp
  scripts/device_scripts.cpp
  scripts/property_scripts.cpp
  scripts/runner.cpp
  usb/vendor_request.cpp
  usb/camera_device.cpp
  usb/configure.cpp
  usb/transport.cpp
  model/model_tables.cpp
  model/model_block.cpp
  properties/camera_properties.cpp
  properties/camera_info_properties.cpp
  ks/device.cpp
  ks/filter.cpp
  ks/capture_pin.cpp
  # Sizes and offsets of what crosses to user mode, checked in both builds.
  wire_layout.cpp
)
