# The two everyday commands: `make run` builds and starts the tool,
# `make check` builds and runs every test, plain and under the sanitizers.
#
# ARCH chooses the processor path (BINSLIDE_ARCH in CMakeLists.txt): the
# machine's own by default, which is everything below. ARCH=arm64 on x86-64
# cross-builds with Debian's cross compiler into build-arm64/ (the arm64
# binslide and binslide-run, and in build-arm64/qemu/ the same two started
# under qemu-aarch64) and runs the tests there under qemu; ARCH=armhf the
# same for 32-bit ARM (build-armhf/, qemu-arm), and so for every Debian
# architecture with a toolchain file in cmake/toolchains (ppc64el, s390x,
# riscv64, mips64el, mipsel; doc/packaging.md); ARCH=i386 builds the i386
# program with the multilib compiler into build-i386/, which this machine
# runs as it is; ARCH=portable builds the portable path (the software
# extended type, in the portable 128-bit integer, and the portable engine)
# for this machine into build-portable/ and runs its tests natively.
# ARCH=armel stops at configure time: its soft-float code raises no IEEE
# exception flags, which the program finds its faults by.
# With another ARCH, build, run and check work on that tree alone; check
# ends by comparing whole output files of that tree's program with the
# machine's own (tools/compare-outputs, both engines).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
INSTALL_BUILD ?= build-install
PACKAGE_BUILD ?= build-package
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = $(basename $(notdir $(wildcard fuzz/*.cpp)))
JOBS ?= $(shell nproc)
MACHINE := $(shell uname -m)
MACHINE_ARCH := $(if $(filter x86_64,$(MACHINE)),x86-64,$(if $(filter aarch64,$(MACHINE)),arm64,portable))
ARCH ?= $(MACHINE_ARCH)
ARCH_TREES = $(foreach file,$(wildcard cmake/toolchains/*-linux-*.cmake),build-$(firstword $(subst -linux-, ,$(notdir $(file))))) \
	build-portable

# The release tree. The tests and the benchmarks are off unless a target turns
# them on (the setting then stays in the tree's cache).
CONFIGURE_RELEASE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps deps-build deps-check deps-bench deps-package build run check check-plain check-sanitize \
	check-fuzz check-cluster fuzz-build fuzz bench-tree bench bench-file bench-audio soak install package compare clean

all: build

ifeq ($(ARCH),$(MACHINE_ARCH))

# Each kind of work first installs the Debian packages it needs that are
# missing (quietly; nothing when all are there): `tools/install-dependencies
# --list KIND` shows them. `make deps` installs what every target needs.
deps:
	@tools/install-dependencies all
deps-build:
	@tools/install-dependencies build
deps-check:
	@tools/install-dependencies check
deps-bench:
	@tools/install-dependencies bench
deps-package:
	@tools/install-dependencies package

$(BUILD)/build.ninja: | deps-build
	$(CONFIGURE_RELEASE) -B $(BUILD)

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target binslide
	./$(BUILD)/binslide

check: deps-check
	@$(MAKE) --no-print-directory check-plain check-sanitize check-fuzz

# The benchmarks are built here too when Google Benchmark is installed, so
# that a change that breaks them shows; running them is `make bench`.
check-plain: deps-check
	$(CONFIGURE_RELEASE) -B $(BUILD) -DBINSLIDE_TESTS=ON -DBINSLIDE_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SANITIZE_BUILD)/build.ninja: | deps-check
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBINSLIDE_SANITIZE=ON -DBINSLIDE_TESTS=ON \
	  -DBINSLIDE_BENCH=OFF

check-sanitize: deps-check $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The fuzz targets, built with clang-16 and libFuzzer. check-fuzz runs each
# once over its seed corpus; `make fuzz` fuzzes each for FUZZ_SECONDS, keeping
# what it finds in $(FUZZ_BUILD)/corpus (the seeds in fuzz/corpus stay as they
# are) and any failing input in $(FUZZ_BUILD)/artifacts.
$(FUZZ_BUILD)/build.ninja: | deps-check
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DBINSLIDE_FUZZ=ON -DBINSLIDE_TESTS=OFF -DBINSLIDE_BENCH=OFF

fuzz-build: deps-check $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

check-fuzz: fuzz-build
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	@mkdir -p $(FUZZ_BUILD)/artifacts
	@for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$target; \
	  echo "fuzzing $$target for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(CURDIR)/$(FUZZ_BUILD)/artifacts/ \
	    $(CURDIR)/$(FUZZ_BUILD)/corpus/$$target $(CURDIR)/fuzz/corpus/$$target || exit 1; \
	done

# The user guide's recipes beyond one machine, run for real on this machine
# alone: GNU parallel over ssh to a login made for the run, and a Slurm job
# array on a one-node cluster started for the run (tools/check-cluster-ssh and
# tools/check-cluster-slurm say how). Each installs what it needs (the
# cluster kind of tools/install-dependencies) and needs root; without it, or
# where the daemons cannot run, each says so and skips.
check-cluster: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target binslide binslide-run
	tools/check-cluster-ssh $(BUILD)
	tools/check-cluster-slurm $(BUILD)

# The benchmarks live in the release tree beside the program they measure.
bench-tree: deps-bench
	$(CONFIGURE_RELEASE) -B $(BUILD) -DBINSLIDE_BENCH=ON

# The benchmark figures, then each whole block against the FFTW3f yardstick.
# BENCH_ARGS passes options on, e.g. BENCH_ARGS=--benchmark_filter=WholeBlock.
bench: bench-tree
	cmake --build $(BUILD) -j $(JOBS) --target binslide_bench
	./$(BUILD)/binslide_bench --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json $(BENCH_ARGS)
	@tools/bench-ratios $(BUILD)/bench.json

# A whole file (32767 blocks: 256 MiB of 16-bit words) through build/binslide
# and through the FFTW3f file loop, by turns, for each word length WORDS lists
# (16 unless told; WORDS="2 4 8 16" for all): both times, their ratio without
# the loop's planning and with it, both peaks of resident memory and how
# close the two outputs are, one line per word length.
# ENGINE (extended, portable, avx2, avx512 or neon) runs the program on that
# engine (BINSLIDE_ENGINE); without it, on the one the program chooses.
ENGINE ?=
bench-file: bench-tree
	cmake --build $(BUILD) -j $(JOBS) --target binslide fftw_file_loop compare_words
	BINSLIDE_ENGINE=$(ENGINE) bench/whole-file-bench $(BUILD)

# A 10-minute stereo WAV through binslide-run against binslide on its two
# channels as raw words (bench/audio-file-bench).
bench-audio: bench-tree
	cmake --build $(BUILD) -j $(JOBS) --target binslide binslide-run stereo_wav
	bench/audio-file-bench $(BUILD)

# The engines' differential test at length: 10^5 random blocks per word
# length on every vector path the processor has (a few minutes per path; not
# part of check).
SOAK_BLOCKS ?= 100000
soak: deps-check
	$(CONFIGURE_RELEASE) -B $(BUILD) -DBINSLIDE_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS) --target binslide_tests
	cd $(BUILD) && BINSLIDE_SOAK_BLOCKS=$(SOAK_BLOCKS) ./binslide_tests --gtest_filter='EveryWordLength/EngineDifferential.*'

# The installed program comes from a release tree of its own that builds only
# what is installed, whatever the tests and benchmarks settings of build/.
# PREFIX (default /usr/local) and DESTDIR choose where it goes.
PREFIX ?= /usr/local
install: deps-build
	$(CONFIGURE_RELEASE) -B $(INSTALL_BUILD) -DBINSLIDE_TESTS=OFF -DBINSLIDE_BENCH=OFF
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	cmake --install $(INSTALL_BUILD) --prefix $(PREFIX)

# The Debian source and binary packages, by dpkg-buildpackage from debian/,
# in a copy of the source tree under $(PACKAGE_BUILD) (tools/build-package).
package: deps-package
	JOBS=$(JOBS) tools/build-package $(PACKAGE_BUILD)

else

# ------------------------------------------------------------------ another ARCH
# One Release tree per processor path, with the tests when `make check` has
# asked for them once (the setting stays in the tree's cache, as in build/).
# Only these targets exist for it: the sanitizer and fuzz trees, the
# benchmarks, the install and the package are the machine's own.
ARCH_BUILD ?= build-$(ARCH)
ARCH_PROGRAM = $(ARCH_BUILD)/binslide
ARCH_PROGRAM_TARGETS = binslide
ifeq ($(ARCH),portable)
# The portable 128-bit integer too, which the 32-bit targets compute in, so
# that the software type's test against the x87 unit runs on it here.
ARCH_CONFIGURE = $(CONFIGURE_RELEASE) -DBINSLIDE_ARCH=portable -DBINSLIDE_PORTABLE_UINT128=ON
ARCH_DEPS_BUILD = build
ARCH_DEPS_CHECK = check
else ifeq ($(ARCH)-$(MACHINE_ARCH),i386-x86-64)
ARCH_CONFIGURE = $(CONFIGURE_RELEASE) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/i386-linux-gnu.cmake
ARCH_DEPS_BUILD = build i386
ARCH_DEPS_CHECK = check-i386
else ifneq ($(and $(filter x86-64,$(MACHINE_ARCH)),$(wildcard cmake/toolchains/$(ARCH)-linux-*.cmake)),)
ARCH_CONFIGURE = $(CONFIGURE_RELEASE) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(wildcard cmake/toolchains/$(ARCH)-linux-*.cmake)
ARCH_DEPS_BUILD = build $(ARCH)
ARCH_DEPS_CHECK = check-$(ARCH)
# Under qemu, through the tree's launcher (cmake/Emulator.cmake).
ARCH_PROGRAM = $(ARCH_BUILD)/qemu/binslide
ARCH_PROGRAM_TARGETS = binslide binslide_emulated_launchers
else
$(error ARCH=$(ARCH) cannot be built on this $(MACHINE_ARCH) machine: ARCH is $(MACHINE_ARCH), portable, or on x86-64 one of the cross builds in cmake/toolchains (arm64, armhf, i386, ...))
endif

deps-build:
	@tools/install-dependencies $(ARCH_DEPS_BUILD)
deps deps-check:
	@tools/install-dependencies $(ARCH_DEPS_CHECK)

$(ARCH_BUILD)/build.ninja: | deps-build
	$(ARCH_CONFIGURE) -B $(ARCH_BUILD)

build: deps-build $(ARCH_BUILD)/build.ninja
	cmake --build $(ARCH_BUILD) -j $(JOBS)

run: deps-build $(ARCH_BUILD)/build.ninja
	cmake --build $(ARCH_BUILD) -j $(JOBS) --target $(ARCH_PROGRAM_TARGETS)
	./$(ARCH_PROGRAM)

check: deps-check
	$(ARCH_CONFIGURE) -B $(ARCH_BUILD) -DBINSLIDE_TESTS=ON
	cmake --build $(ARCH_BUILD) -j $(JOBS)
	cd $(ARCH_BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory compare ARCH=$(ARCH)

# Whole output files of this tree's program against the machine's own
# build/binslide: every word length, both engines (NO87), a header skipped
# and restored, shifts up and down.
compare: deps-build $(ARCH_BUILD)/build.ninja
	cmake --build $(ARCH_BUILD) -j $(JOBS) --target $(ARCH_PROGRAM_TARGETS)
	@test -f $(BUILD)/build.ninja || $(CONFIGURE_RELEASE) -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target binslide
	tools/compare-outputs $(BUILD)/binslide $(ARCH_PROGRAM)
ifeq ($(ARCH),i386)
	@# Once more on an i686 without SSE or SSE2 (a Pentium II under qemu-i386,
	@# which refuses their instructions), where the x87 engine runs alone.
	printf '#!/bin/sh\nexec qemu-i386 -cpu pentium2 "%s" "$$@"\n' '$(CURDIR)/$(ARCH_PROGRAM)' > $(ARCH_BUILD)/binslide-pentium2
	chmod +x $(ARCH_BUILD)/binslide-pentium2
	tools/compare-outputs $(BUILD)/binslide $(ARCH_BUILD)/binslide-pentium2
endif

deps-bench deps-package check-plain check-sanitize check-fuzz check-cluster fuzz-build fuzz bench-tree bench bench-file bench-audio \
soak install package:
	@echo "make $@ is for the machine's own processor path ($(MACHINE_ARCH)), not ARCH=$(ARCH)" >&2; exit 2

endif

ifeq ($(ARCH),$(MACHINE_ARCH))
compare:
	@echo "make compare compares another ARCH's program with this machine's own: give ARCH" >&2; exit 2
endif

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(INSTALL_BUILD) $(PACKAGE_BUILD) $(ARCH_TREES)
