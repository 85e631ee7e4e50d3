# The page's face. A browser has no fontconfig, so the build matches the overlay's family on the
# machine that builds it, with the pattern the native program gives fontconfig (the family, a
# scalable face, the configuration's substitutions), and the page carries the face found, with the
# licence its Debian package states, at /fonts/ in the page's file system.

set(PRISMATICA_WEB_FONT_FAMILY "Verdana" CACHE STRING "The family whose face the page carries")
find_program(PRISMATICA_FC_MATCH fc-match NO_CMAKE_FIND_ROOT_PATH REQUIRED)
execute_process(COMMAND ${PRISMATICA_FC_MATCH} -f "%{file}\\n%{index}\\n%{fontformat}\\n"
                        "${PRISMATICA_WEB_FONT_FAMILY}:scalable=True"
                OUTPUT_VARIABLE matched RESULT_VARIABLE matchedOk)
string(REPLACE "\n" ";" matched "${matched}")
list(LENGTH matched matchedParts)
if(NOT matchedOk EQUAL 0 OR matchedParts LESS 3)
  message(FATAL_ERROR "fontconfig matches no face for \"${PRISMATICA_WEB_FONT_FAMILY}\"")
endif()
list(GET matched 0 PRISMATICA_WEB_FACE_SOURCE)
list(GET matched 1 PRISMATICA_WEB_FACE_SOURCE_INDEX)
list(GET matched 2 format)
# The page's FreeType has the TrueType driver alone (web_ftmodule.h).
if(NOT format STREQUAL "TrueType")
  message(FATAL_ERROR "fontconfig matches ${PRISMATICA_WEB_FACE_SOURCE} for "
                      "\"${PRISMATICA_WEB_FONT_FAMILY}\", a ${format} face; the page draws TrueType faces")
endif()
# The face is the first of its file, so that the cut face (a file of its own) and the whole one
# open alike.
if(NOT PRISMATICA_WEB_FACE_SOURCE_INDEX EQUAL 0)
  message(FATAL_ERROR "fontconfig matches face ${PRISMATICA_WEB_FACE_SOURCE_INDEX} of "
                      "${PRISMATICA_WEB_FACE_SOURCE}; the page carries a file's first face alone")
endif()
message(STATUS "The page's face for \"${PRISMATICA_WEB_FONT_FAMILY}\": ${PRISMATICA_WEB_FACE_SOURCE}")

# The licence: the copyright file of the Debian package the face comes from.
execute_process(COMMAND dpkg-query -S ${PRISMATICA_WEB_FACE_SOURCE} OUTPUT_VARIABLE owner
                RESULT_VARIABLE ownerOk OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "[:,].*" "" owner "${owner}")
if(NOT ownerOk EQUAL 0 OR NOT EXISTS /usr/share/doc/${owner}/copyright)
  message(FATAL_ERROR "${PRISMATICA_WEB_FACE_SOURCE}: no Debian package states its licence")
endif()

get_filename_component(faceName ${PRISMATICA_WEB_FACE_SOURCE} NAME_WE)
get_filename_component(faceFile ${PRISMATICA_WEB_FACE_SOURCE} NAME)
set(PRISMATICA_WEB_FACE ${CMAKE_BINARY_DIR}/web-face/${faceFile})
# The licence goes beside the page's files, which are served as they are.
set(PRISMATICA_WEB_FACE_LICENCE ${CMAKE_BINARY_DIR}/web/${faceName}.copyright)
# The characters the overlay can show: its three lines (render/render.cpp) and the digits of its two
# figures. The face is cut down to them where fontTools (Debian's python3-fonttools) is there to
# do it, hinting and metrics kept, so each of them draws as from the whole face (a test holds
# that); without it the page carries the whole face.
set(PRISMATICA_WEB_FACE_TEXT "0123456789 fps Current Active Light: Press 1 - 3 keys to change")
find_program(PRISMATICA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(canSubset 1)
if(PRISMATICA_DEBIAN_PYTHON)
  execute_process(COMMAND ${PRISMATICA_DEBIAN_PYTHON} -c "import fontTools.subset"
                  RESULT_VARIABLE canSubset OUTPUT_QUIET ERROR_QUIET)
endif()
if(canSubset EQUAL 0)
  add_custom_command(OUTPUT ${PRISMATICA_WEB_FACE}
                     COMMAND ${PRISMATICA_DEBIAN_PYTHON} -m fontTools.subset ${PRISMATICA_WEB_FACE_SOURCE}
                             "--text=${PRISMATICA_WEB_FACE_TEXT}" --notdef-outline
                             --drop-tables+=FFTM
                             "--name-IDs=*" "--name-languages=*" --name-legacy
                             --output-file=${PRISMATICA_WEB_FACE}
                     DEPENDS ${PRISMATICA_WEB_FACE_SOURCE} VERBATIM)
else()
  message(STATUS "No fontTools for Debian's python3: the page carries the whole face")
  add_custom_command(OUTPUT ${PRISMATICA_WEB_FACE}
                     COMMAND ${CMAKE_COMMAND} -E copy ${PRISMATICA_WEB_FACE_SOURCE} ${PRISMATICA_WEB_FACE}
                     DEPENDS ${PRISMATICA_WEB_FACE_SOURCE} VERBATIM)
endif()
add_custom_command(OUTPUT ${PRISMATICA_WEB_FACE_LICENCE}
                   COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/${owner}/copyright
                           ${PRISMATICA_WEB_FACE_LICENCE}
                   DEPENDS /usr/share/doc/${owner}/copyright VERBATIM)
add_custom_target(prismatica_web_face ALL DEPENDS ${PRISMATICA_WEB_FACE} ${PRISMATICA_WEB_FACE_LICENCE})

# The font object opens the face at /fonts/ of the program's file system. The page has the cut face
# preloaded there, from the data file emscripten writes beside the program (<name>.data); a program
# whose PRISMATICA_EMBED_FACE property is set (a test, which node starts from another folder, and
# which may draw any character) has the whole face embedded there instead.
function(prismatica_use_bundled_face target)
  get_filename_component(name ${PRISMATICA_WEB_FACE} NAME)
  target_compile_definitions(${target} PRIVATE PRISMATICA_BUNDLED_FACE
                             "PRISMATICA_BUNDLED_FACE_FAMILY=\"${PRISMATICA_WEB_FONT_FAMILY}\""
                             "PRISMATICA_BUNDLED_FACE_FILE=\"/fonts/${name}\""
                             PRISMATICA_BUNDLED_FACE_INDEX=0)
  add_dependencies(${target} prismatica_web_face)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${PRISMATICA_WEB_FACE})
  set(embedded "--embed-file ${PRISMATICA_WEB_FACE_SOURCE}@/fonts/${name}")
  set(preloaded "--preload-file ${PRISMATICA_WEB_FACE}@/fonts/${name}")
  target_link_options(${target} INTERFACE
    "SHELL:$<IF:$<BOOL:$<TARGET_PROPERTY:PRISMATICA_EMBED_FACE>>,${embedded},${preloaded}>")
endfunction()
