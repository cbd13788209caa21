# The tests of a tree whose programs run under an emulator: the arm64 tree
# on an x86-64 machine, under qemu-user (cmake/toolchains/arm64-linux-gnu.cmake
# sets CMAKE_CROSSCOMPILING_EMULATOR). Included by the test section of the top
# CMakeLists.txt, for the target binslide_tests.
#
# ctest runs binslide_tests through the emulator, but the end-to-end tests
# start the programs themselves, and binslide-run starts the binslide beside
# it. The kernel runs an arm64 program only where binfmt_misc hands it to
# qemu, which a container, or a machine without qemu-user-binfmt, does not
# have. So the tests start the programs through launchers, shell scripts that
# the kernel runs anywhere, and the binslide-run they start finds a launcher
# beside it:
#
#   emulated/binslide               the emulator with <tree>/binslide
#   emulated/binslide-run           a copy of <tree>/binslide-run: the binslide
#                                   beside it is the launcher above (qemu gives
#                                   the program's own path as /proc/self/exe,
#                                   so a symbolic link would lead back to the
#                                   tree)
#   emulated/launch/binslide-run    the emulator with that copy
#
# The launchers exec the emulator, so a test's signal reaches it under the
# same process id and qemu passes it to the program; a program that ends by a
# signal ends the emulator by the same signal.
#
# Everything that differs under the emulator is set here, in one place: the
# tests not run and why, the smaller sizes of the slow tests, and the time
# limits.

set(binslide_emulated ${CMAKE_BINARY_DIR}/emulated)
set(binslide_emulator "")
foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR})
  string(APPEND binslide_emulator "'${word}' ")
endforeach()

file(GENERATE OUTPUT ${binslide_emulated}/binslide
     CONTENT "#!/bin/sh\nexec ${binslide_emulator}'$<TARGET_FILE:binslide>' \"$@\"\n"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(GENERATE OUTPUT ${binslide_emulated}/launch/binslide-run
     CONTENT "#!/bin/sh\nexec ${binslide_emulator}'${binslide_emulated}/binslide-run' \"$@\"\n"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_custom_command(OUTPUT ${binslide_emulated}/binslide-run
                   COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:binslide-run> ${binslide_emulated}/binslide-run
                   DEPENDS binslide-run
                   COMMENT "Copying binslide-run beside its emulated binslide")
add_custom_target(binslide_emulated_launchers ALL DEPENDS ${binslide_emulated}/binslide-run)
add_dependencies(binslide_tests binslide_emulated_launchers)
target_compile_definitions(binslide_tests PRIVATE
  BINSLIDE_BINARY="${binslide_emulated}/binslide" BINSLIDE_RUN_BINARY="${binslide_emulated}/launch/binslide-run")

# qemu runs the tests about ten to thirty times slower than the processor
# would (every floating-point operation goes through its software float).
set(BINSLIDE_TEST_DISCOVERY_TIMEOUT 300)
set(BINSLIDE_TEST_TIMEOUT 900)

# The tests not run under the emulator: a pattern over ctest's test names
# (GoogleTest's Suite.Name, with Prefix/ and /Parameter for the parameterised
# ones), then the reason (without a semicolon, which would split it). ctest lists each of them as "Not Run (Disabled)".
# Only what the emulator cannot do belongs here: a test that fails on the
# processor's own arithmetic or code is a fault to fix, not to skip.
set(BINSLIDE_EMULATED_SKIPS
  "BinslideRun\\.ProgramNamedByTheEnvironmentIsRun"
  "glibc's posix_spawn learns of a failed exec through memory it shares with the child, and qemu-user runs that child as a fork, so the missing program is not reported"
  "BinslideRun\\.SignalThatEndsItEndsBinslideToo"
  "qemu-user 7.2 refuses prctl(PR_SET_CHILD_SUBREAPER), with which the test reaps the binslide it orphans"
  "MemoryExhaustion\\."
  "the address-space limit holds qemu's own mappings too (its translation buffer, an 8 MiB stack), so qemu either cannot start or leaves the program room for a whole run, and no run reaches its out-of-memory reports"
  "ScriptedRun\\.SmallStackLimitRunsWholeAndReports"
  "qemu-user gives the program a stack of 8 MiB or more whatever the limit, so a run under 32 KiB would pass without testing anything"
  "ScriptedRun\\.ReadOnlyOutputFailsAtTheFirstWrite"
  "it runs a copy of the program as an ordinary user, and under qemu that copy is the launcher, which reads the program from the build tree, out of that user's reach in a private clone"
)

# Smaller sizes for the slow tests under the emulator: a pattern over the
# test names, then the NAME=value settings the test reads, separated by
# blanks.
# The engines' differential test runs every chain through the extended
# engine too, which off x86-64 computes in the software type: about 1.7 s a
# chain under qemu, against 2 ms natively. Its 12 shaped blocks with 2 of the
# 7 edge shifts each (taking turns) and 24 random blocks keep every path's
# decisions and word lengths in it, in about 80 s per path and word length.
set(BINSLIDE_EMULATED_ENVIRONMENT
  "EveryWordLength/EngineDifferential\\." "BINSLIDE_SOAK_BLOCKS=24 BINSLIDE_SHAPED_SHIFTS=2"
)

# After gtest_discover_tests: a ctest script that runs after the discovered
# tests are added (the directory's TEST_INCLUDE_FILES keep their order) and
# applies the two lists above to the names in <list_variable>.
function(binslide_emulated_test_settings list_variable)
  set(script ${CMAKE_BINARY_DIR}/emulated-test-settings.cmake)
  set(content "# Written by cmake/Emulator.cmake: the tests not run under the emulator and\n"
              "# the smaller sizes of the slow ones.\n")
  list(LENGTH BINSLIDE_EMULATED_SKIPS count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE 0 ${last} 2)
      math(EXPR reason_index "${index} + 1")
      list(GET BINSLIDE_EMULATED_SKIPS ${index} pattern)
      list(GET BINSLIDE_EMULATED_SKIPS ${reason_index} reason)
      string(APPEND content
        "foreach(test IN LISTS ${list_variable})\n"
        "  if(test MATCHES [==[^${pattern}]==])\n"
        "    set_tests_properties(\${test} PROPERTIES DISABLED TRUE)\n"
        "    message(\"not run under the emulator: \${test} (${reason})\")\n"
        "  endif()\n"
        "endforeach()\n")
    endforeach()
  endif()
  list(LENGTH BINSLIDE_EMULATED_ENVIRONMENT count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE 0 ${last} 2)
      math(EXPR value_index "${index} + 1")
      list(GET BINSLIDE_EMULATED_ENVIRONMENT ${index} pattern)
      list(GET BINSLIDE_EMULATED_ENVIRONMENT ${value_index} entry)
      string(REPLACE " " ";" entry "${entry}")
      string(APPEND content
        "foreach(test IN LISTS ${list_variable})\n"
        "  if(test MATCHES [==[^${pattern}]==])\n"
        "    set_tests_properties(\${test} PROPERTIES ENVIRONMENT [==[${entry}]==])\n"
        "  endif()\n"
        "endforeach()\n")
    endforeach()
  endif()
  file(WRITE ${script} ${content})
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
