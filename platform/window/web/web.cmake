# The page: the form on the page's host, compiled to WebAssembly, with index.html, its script and
# texture.bmp beside it in <build>/web/. The top CMakeLists includes this file in the emscripten
# build.

# The page's host: the canvas, its events and its clock, on the page's script.
file(GLOB WINDOW_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(prismatica_window_web STATIC ${WINDOW_WEB_SOURCES})
target_link_libraries(prismatica_window_web PUBLIC prismatica_window)

set(PRISMATICA_PAGE_DIR ${CMAKE_BINARY_DIR}/web)
add_executable(lesson01_page ${CMAKE_SOURCE_DIR}/app/web/main.cpp)
set_target_properties(lesson01_page PROPERTIES OUTPUT_NAME lesson01 SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${PRISMATICA_PAGE_DIR})
target_link_libraries(lesson01_page PRIVATE prismatica_app prismatica_window_web)
# Asyncify lets the form's loop, as written, yield to the browser in its dispatch step; the page's
# script makes the module (Module in page.js) and loads lesson01.js itself.
target_link_options(lesson01_page PRIVATE -sASYNCIFY -sENVIRONMENT=web -sEXIT_RUNTIME=0)

foreach(file index.html page.js)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${file} ${PRISMATICA_PAGE_DIR}/${file} COPYONLY)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/assets/texture.bmp ${PRISMATICA_PAGE_DIR}/texture.bmp COPYONLY)
