# The folders are layers, and a layer may include only its own headers and
# those of the layers below it. Each layer compiles against a view of the tree
# that holds links to just those headers, so an include that points up or
# sideways is a compile error ("No such file"), not a reviewer's catch.
#
#   binslide_layer(<target> <folder> [USES <folder>...]
#                  [X86_64 <file>...] [ARM64 <file>...] [I386 <file>...]
#                  [PORTABLE <file>...])
#
# builds the folder's .cpp files into one static library. USES names every
# folder the layer may include, the ones it reaches through another layer's
# headers too; the library links the layers of those folders. A file named
# under a processor's keyword is built only for that processor (BINSLIDE_ARCH:
# x86-64, arm64, i386, or portable for any other); a file may be named under
# several. Every other file is built everywhere.

set(BINSLIDE_LAYER_VIEWS ${CMAKE_BINARY_DIR}/layer-views)

function(binslide_layer target folder)
  cmake_parse_arguments(LAYER "" "" "USES;X86_64;ARM64;I386;PORTABLE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  # The entries of the executables are not part of a layer.
  list(FILTER sources EXCLUDE REGEX "/([^/]*_)?main\\.cpp$")
  foreach(file ${LAYER_X86_64} ${LAYER_ARM64} ${LAYER_I386} ${LAYER_PORTABLE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${file})
  endforeach()
  string(TOUPPER "${BINSLIDE_ARCH}" arch)
  string(REPLACE "-" "_" arch "${arch}")
  foreach(file ${LAYER_${arch}})
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${folder}/${file})
  endforeach()
  add_library(${target} STATIC ${sources})
  # The program must run whole under a stack limit as small as 16 KiB, of
  # which the kernel's random start offset takes up to 8 KiB and the dynamic
  # loader about 6 KiB at start-up: large buffers belong in the run's records,
  # not in frames. The optimised builds warn about a frame that grows past
  # this (the sanitizers pad every local, so their frames are larger).
  if(NOT BINSLIDE_SANITIZE AND NOT BINSLIDE_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -Wframe-larger-than=6144)
  endif()

  set(view ${BINSLIDE_LAYER_VIEWS}/${target})
  file(REMOVE_RECURSE ${view})
  foreach(allowed ${folder} ${LAYER_USES})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${allowed}/*.h)
    file(MAKE_DIRECTORY ${view}/${allowed})
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${view}/${allowed}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} PRIVATE ${view})

  foreach(allowed ${LAYER_USES})
    string(REPLACE "/" "_" used ${allowed})
    target_link_libraries(${target} PUBLIC binslide_${used})
  endforeach()
endfunction()
