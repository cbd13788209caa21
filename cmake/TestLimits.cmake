# The time limit of every test, and the sizes of the slow tests in each kind
# of tree, in one place.
#
# The budget: every test finishes within 10 s on an idle core of the slowest
# tree that runs it. The suite runs on Debian's build daemons, on slow boards
# and on machines busy with other work, where a core gives a test a small
# share of its time; so the limit is twelve times the budget. A test that
# needs more work than the budget allows in some tree does less of it there,
# through the sizes below: what it looks for in that tree (memory and
# undefined-behaviour faults under the sanitizers, the processor's own
# arithmetic under an emulator) shows on a few cases as well as on many, and
# the big campaigns are `make soak`'s.
set(BINSLIDE_TEST_TIMEOUT 120)
# Listing the tests runs the test program once; under an emulator that
# includes the emulator's start.
set(BINSLIDE_TEST_DISCOVERY_TIMEOUT 120)

# What makes a tree slow, each condition a name below:
#   software     the extended engine in the software type (every processor
#                without the x87 unit): the engines' differential test,
#                whose reference chains dominate it, 30 times slower than on
#                the x87;
#   stored       i386, whose x87 engine stores every value through memory to
#                round it (-ffloat-store): that test 10 times slower;
#   unoptimised  a Debug or sanitizer tree: that test 20 to 40 times slower;
#   emulated     the programs under qemu-user, on top of the software type:
#                a reference chain takes about 0.13 s, 400 times the x87's.
# Each row: a condition, a pattern over ctest's test names (Suite.Name, with
# Prefix/ and /Parameter for the parameterised ones), and the NAME=value
# settings the test reads (tests/support/test_sizes.h), separated by blanks.
# Rows are applied in order, and ctest sets a test's environment in that
# order, so a later row's value of a name wins for the tests both match: the
# slowest condition comes last.
set(BINSLIDE_TEST_SIZES
  # 2000 random blocks and 12 shaped ones at 7 shifts each: 0.7 s per path
  # and word length optimised on x86-64, 7 s on i386, 21 s with the software
  # type, 16 to 28 s under the sanitizers. 250 random blocks (500 on i386)
  # take 2 to 5 s there, and
  # keep every decision the random blocks reach (the decision tests drive
  # the rare ones by construction).
  software "EveryWordLength/EngineDifferential\\." "BINSLIDE_SOAK_BLOCKS=250"
  stored "EveryWordLength/EngineDifferential\\." "BINSLIDE_SOAK_BLOCKS=500"
  unoptimised "EveryWordLength/EngineDifferential\\." "BINSLIDE_SOAK_BLOCKS=250"
  # Under qemu: 8 random blocks, and the 12 shaped blocks at 2 of the 7 edge
  # shifts each, taking turns over all 7: about 4 s.
  emulated "EveryWordLength/EngineDifferential\\." "BINSLIDE_SOAK_BLOCKS=8 BINSLIDE_SHAPED_SHIFTS=2"
  # 20 spectra in each of 6 exponent ranges, both directions, take 10 s under
  # qemu; 8 in each range (4 s) still cross every range's edge cases.
  emulated "EveryVectorPath/VectorPath\\.ArbitrarySpectra" "BINSLIDE_SPECTRA_PER_RANGE=8"
)

# Which of the conditions hold in this tree.
set(binslide_tree_conditions)
if(NOT BINSLIDE_ARCH STREQUAL "x86-64" AND NOT BINSLIDE_ARCH STREQUAL "i386")
  list(APPEND binslide_tree_conditions software)
endif()
if(BINSLIDE_ARCH STREQUAL "i386")
  list(APPEND binslide_tree_conditions stored)
endif()
if(BINSLIDE_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR NOT CMAKE_BUILD_TYPE)
  list(APPEND binslide_tree_conditions unoptimised)
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(APPEND binslide_tree_conditions emulated)
endif()

# After gtest_discover_tests: a ctest script that runs after the discovered
# tests are added (the directory's TEST_INCLUDE_FILES keep their order) and
# gives the tests named in <list_variable> this tree's sizes.
function(binslide_test_sizes list_variable)
  set(content "# Written by cmake/TestLimits.cmake: the sizes of the slow tests in this tree.\n")
  string(APPEND content "foreach(test IN LISTS ${list_variable})\n  set(environment)\n")
  list(LENGTH BINSLIDE_TEST_SIZES count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 3)
    math(EXPR pattern_index "${index} + 1")
    math(EXPR entry_index "${index} + 2")
    list(GET BINSLIDE_TEST_SIZES ${index} condition)
    list(GET BINSLIDE_TEST_SIZES ${pattern_index} pattern)
    list(GET BINSLIDE_TEST_SIZES ${entry_index} entry)
    if(condition IN_LIST binslide_tree_conditions)
      string(REPLACE " " ";" entry "${entry}")
      string(APPEND content
        "  if(test MATCHES [==[^${pattern}]==])\n"
        "    list(APPEND environment [==[${entry}]==])\n"
        "  endif()\n")
    endif()
  endforeach()
  string(APPEND content
    "  if(environment)\n"
    "    set_tests_properties(\${test} PROPERTIES ENVIRONMENT \"\${environment}\")\n"
    "  endif()\n"
    "endforeach()\n")
  set(script ${CMAKE_BINARY_DIR}/test-sizes.cmake)
  file(WRITE ${script} "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
