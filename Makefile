# The two everyday commands: `make run` builds and starts the tool,
# `make check` builds and runs every test, plain and under the sanitizers.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = $(basename $(notdir $(wildcard fuzz/*.cpp)))
JOBS ?= $(shell nproc)

.PHONY: all deps build run check check-plain check-sanitize check-fuzz fuzz-build fuzz bench bench-file soak install \
	package clean

all: build

# Installs the missing Debian packages (quietly; nothing when all are there).
deps:
	@tools/install-dependencies

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target binslide
	./$(BUILD)/binslide

check: deps
	@$(MAKE) --no-print-directory check-plain check-sanitize check-fuzz

check-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SANITIZE_BUILD)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBINSLIDE_SANITIZE=ON -DBINSLIDE_BENCH=OFF

check-sanitize: $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The fuzz targets, built with clang-16 and libFuzzer. check-fuzz runs each
# once over its seed corpus; `make fuzz` fuzzes each for FUZZ_SECONDS, keeping
# what it finds in $(FUZZ_BUILD)/corpus (the seeds in fuzz/corpus stay as they
# are) and any failing input in $(FUZZ_BUILD)/artifacts.
$(FUZZ_BUILD)/build.ninja: | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DBINSLIDE_FUZZ=ON -DBINSLIDE_TESTS=OFF -DBINSLIDE_BENCH=OFF

fuzz-build: $(FUZZ_BUILD)/build.ninja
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

# The benchmark figures, then each whole block against the FFTW3f yardstick.
# BENCH_ARGS passes options on, e.g. BENCH_ARGS=--benchmark_filter=WholeBlock.
bench: build
	./$(BUILD)/binslide_bench --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json $(BENCH_ARGS)
	@tools/bench-ratios $(BUILD)/bench.json

# A whole 256 MiB 16-bit file through build/binslide and through the FFTW3f
# file loop: both times, their ratio and the program's peak resident memory.
bench-file: build
	bench/whole-file-bench $(BUILD)

# The engines' differential test at length: 10^5 random blocks per word
# length on every vector path the processor has (a few minutes per path; not
# part of check).
SOAK_BLOCKS ?= 100000
soak: build
	cd $(BUILD) && BINSLIDE_SOAK_BLOCKS=$(SOAK_BLOCKS) ./binslide_tests --gtest_filter='EveryWordLength/EngineDifferential.*'

install: build
	cmake --install $(BUILD)

# The Debian package build/binslide_<version>_<arch>.deb, built by CPack from
# the install rules (cmake/Packaging.cmake).
package: build
	@tools/install-dependencies package
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
