# frame_bench draws the demo's frame on the software device and, for comparison, with Mesa's
# llvmpipe through OSMesa: it builds the reference renderer and the demo's device set-up of
# tests/reference.
if(TARGET frame_bench)
  pkg_check_modules(OSMESA REQUIRED IMPORTED_TARGET osmesa)
  target_sources(frame_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/reference/osmesa_scene.cpp
                 ${CMAKE_SOURCE_DIR}/tests/reference/demo_device.cpp)
  target_link_libraries(frame_bench PRIVATE PkgConfig::OSMESA)
endif()
