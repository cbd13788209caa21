# A tree whose programs run under an emulator: the arm64 tree on an x86-64
# machine, under qemu-user (cmake/toolchains/arm64-linux-gnu.cmake sets
# CMAKE_CROSSCOMPILING_EMULATOR). Included by the top CMakeLists.txt once the
# programs' targets exist; binslide_emulated_tests() serves its test section.
#
# binslide-run starts the binslide beside it, and the end-to-end tests start
# both programs themselves. The kernel runs an arm64 program only where
# binfmt_misc hands it to qemu, which a container, or a machine without
# qemu-user-binfmt, does not have. So the tree has launchers, shell scripts
# that the kernel runs anywhere, and the binslide-run they start finds a
# launcher beside it:
#
#   qemu/binslide          the emulator with <tree>/binslide
#   qemu/binslide-run      the emulator with qemu/bin/binslide-run
#   qemu/bin/binslide-run  a copy of <tree>/binslide-run: the binslide beside
#                          it is qemu/bin/binslide, a launcher (qemu gives the
#                          program's own path as /proc/self/exe, so a
#                          symbolic link would lead back to the tree)
#   qemu/bin/binslide      the same launcher as qemu/binslide
#
# qemu/binslide and qemu/binslide-run are the two programs as a user on an
# arm64 machine has them (`make run ARCH=arm64` starts the first). The
# launchers exec the emulator, so a signal sent to them reaches the emulator
# under the same process id and qemu passes it to the program; a program that
# ends by a signal ends the emulator by the same signal.

set(binslide_qemu ${CMAKE_BINARY_DIR}/qemu)
set(binslide_emulator "")
foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR})
  string(APPEND binslide_emulator "'${word}' ")
endforeach()
set(binslide_launcher_permissions
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(launcher ${binslide_qemu}/binslide ${binslide_qemu}/bin/binslide)
  file(GENERATE OUTPUT ${launcher}
       CONTENT "#!/bin/sh\nexec ${binslide_emulator}'$<TARGET_FILE:binslide>' \"$@\"\n"
       ${binslide_launcher_permissions})
endforeach()
file(GENERATE OUTPUT ${binslide_qemu}/binslide-run
     CONTENT "#!/bin/sh\nexec ${binslide_emulator}'${binslide_qemu}/bin/binslide-run' \"$@\"\n"
     ${binslide_launcher_permissions})
add_custom_command(OUTPUT ${binslide_qemu}/bin/binslide-run
                   COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:binslide-run> ${binslide_qemu}/bin/binslide-run
                   DEPENDS binslide-run
                   COMMENT "Copying binslide-run beside its emulated binslide")
add_custom_target(binslide_emulated_launchers ALL DEPENDS ${binslide_qemu}/bin/binslide-run)

# The tests start the programs through the launchers. The tests not run
# under the emulator, and why, are set here too; their time limits and the
# smaller sizes of the slow ones are cmake/TestLimits.cmake's, as in every
# tree.
function(binslide_emulated_tests target)
  add_dependencies(${target} binslide_emulated_launchers)
  target_compile_definitions(${target} PRIVATE
    BINSLIDE_BINARY="${binslide_qemu}/binslide" BINSLIDE_RUN_BINARY="${binslide_qemu}/binslide-run")
endfunction()

# The tests not run under the emulator: a pattern over ctest's test names
# (GoogleTest's Suite.Name, with Prefix/ and /Parameter for the parameterised
# ones), then the reason (without a semicolon, which would split it). ctest
# lists each of them as "Not Run (Disabled)", and prints the reason. Only what the emulator cannot do belongs here: a test that fails on the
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
  "BinslideRunOutput\\.DescriptorLimitIsToldAndLeavesTheFilesAsTheyWere"
  "the emulated binslide-run is a shell script that starts qemu, and neither the shell nor qemu starts under a descriptor limit of 5 or 6"
  "EndingSignals\\.AreTheSignalsWhoseDefaultEndsTheProcess"
  "qemu-user keeps the last real-time signals for itself, so the guest never receives them"
)
# A 32-bit program under qemu-user lies at an offset in qemu's own address
# space, and /proc/self/mem, which qemu passes through, reads qemu's memory
# at the program's addresses: the test's input with a refusing end is not
# where the program reads.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND BINSLIDE_EMULATED_SKIPS
    "BlockFailures\\.FailureHalfwayEndsAtItsBlockWithTheBlocksBeforeWritten"
    "a 32-bit program under qemu-user reads qemu's own memory through /proc/self/mem, not its input with the refusing end")
endif()

# The tests that run the program as the ordinary user nobody, from copies
# they place where that user reaches it. Under qemu the program is not one
# file but the tree's launcher, its copy of binslide-run and its loader root,
# so those copies still read the build tree. Run as root in a tree nobody can
# reach (a clone in a private folder) they cannot start, and ctest leaves
# them out; it finds out at its start, as that user, so that they run
# wherever they can.
set(BINSLIDE_EMULATED_SKIPS_OUT_OF_REACH
  "ScriptedRun\\.ReadOnlyOutputFailsAtTheFirstWrite"
  "BinslideRun\\.EachKindOfInvocationGivesItsStatusMessageAndOutput"
)
set(binslide_out_of_reach_reason
    "it runs the program as user nobody, who cannot reach this build tree and so the emulated program")

# After gtest_discover_tests: a ctest script that runs after the discovered
# tests are added (the directory's TEST_INCLUDE_FILES keep their order) and
# applies the lists of tests not run to the names in <list_variable>.
function(binslide_emulated_test_settings list_variable)
  set(script ${CMAKE_BINARY_DIR}/emulated-test-settings.cmake)
  set(content "# Written by cmake/Emulator.cmake: the tests not run under the emulator.\n")
  # Whether nobody reaches the emulated programs; only root runs as nobody.
  string(APPEND content
    "set(binslide_always TRUE)\n"
    "set(binslide_out_of_reach FALSE)\n"
    "execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)\n"
    "if(uid STREQUAL \"0\")\n"
    "  execute_process(COMMAND setpriv --reuid=65534 --regid=65534 --clear-groups sh -c\n"
    "                  [==[test -r '$<TARGET_FILE:binslide>' && test -r '${binslide_qemu}/bin/binslide-run' && test -x '${binslide_qemu}/root/lib']==]\n"
    "                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)\n"
    "  if(NOT result EQUAL 0)\n"
    "    set(binslide_out_of_reach TRUE)\n"
    "  endif()\n"
    "endif()\n")
  macro(append_skips list condition)
    list(LENGTH ${list} count)
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(index RANGE 0 ${last} ${step})
        list(GET ${list} ${index} pattern)
        if(step EQUAL 2)
          math(EXPR reason_index "${index} + 1")
          list(GET ${list} ${reason_index} reason)
        else()
          set(reason "${binslide_out_of_reach_reason}")
        endif()
        string(APPEND content
          "if(${condition})\n"
          "  foreach(test IN LISTS ${list_variable})\n"
          "    if(test MATCHES [==[^${pattern}]==])\n"
          "      set_tests_properties(\${test} PROPERTIES DISABLED TRUE)\n"
          "      message(\"not run under the emulator: \${test} (${reason})\")\n"
          "    endif()\n"
          "  endforeach()\n"
          "endif()\n")
      endforeach()
    endif()
  endmacro()
  set(step 2)
  append_skips(BINSLIDE_EMULATED_SKIPS binslide_always)
  set(step 1)
  append_skips(BINSLIDE_EMULATED_SKIPS_OUT_OF_REACH binslide_out_of_reach)
  # Generated, for the program's path.
  file(GENERATE OUTPUT ${script} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
