# Fixed installation and data paths. They default to the product locations;
# QGUARD_TEST_PATHS points all of them into the build tree so that tests and
# the demo never touch the system directories.
option(QGUARD_TEST_PATHS "Place every fixed path inside the build tree" OFF)

if(QGUARD_TEST_PATHS)
  set(_root "${CMAKE_BINARY_DIR}/root")
else()
  set(_root "")
endif()

set(VXM_LIBDIR "${_root}/opt/vxm/lib64" CACHE PATH "Queuing libraries (libvxm, libvxmzf)")
set(VXM_BINDIR "${_root}/opt/vxm/bin" CACHE PATH "Queuing product programs")
set(VXM_VARDIR "${_root}/var/vxm" CACHE PATH "Queuing product data root (qmgrs/, vxclient.ini)")
set(VXZSP_OPT_PATH "${_root}/opt/tarvex/Lumbrook/VXZSP" CACHE PATH "qguard installation directory")
set(VXZSP_VAR_PATH "${_root}/var/tarvex/Lumbrook/VXZSP" CACHE PATH "qguard data directory")
set(VENTREL_V8_DIR "${_root}/usr/local/tarvex/vtr8_64" CACHE PATH "Ventrel 8 toolkit directory")
set(VENTREL_V7_DIR "${_root}/usr/local/tarvex/vtr7_64" CACHE PATH "Ventrel 7 toolkit directory")

set(QGUARD_PATHS_INCLUDE "${CMAKE_BINARY_DIR}/generated")
configure_file(${CMAKE_SOURCE_DIR}/cmake/qguard_paths.h.in ${QGUARD_PATHS_INCLUDE}/qguard_paths.h @ONLY)

# Everything may include <qguard_paths.h>.
add_library(qguard_paths INTERFACE)
target_include_directories(qguard_paths INTERFACE ${QGUARD_PATHS_INCLUDE})

# Where the build writes the queuing-product stand-in: its fixed paths with
# test paths; otherwise inside the build tree, and `cmake --install` puts it
# at the fixed paths.
if(QGUARD_TEST_PATHS)
  set(VXM_BUILD_LIBDIR "${VXM_LIBDIR}")
  set(VXM_BUILD_BINDIR "${VXM_BINDIR}")
else()
  set(VXM_BUILD_LIBDIR "${CMAKE_BINARY_DIR}/vxm/lib64")
  set(VXM_BUILD_BINDIR "${CMAKE_BINARY_DIR}/vxm/bin")
endif()
