# The two everyday commands: `make run` builds and starts the tool,
# `make check` builds and runs every test, plain and under the sanitizers.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: all deps build run check check-plain check-sanitize bench install package clean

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
	@$(MAKE) --no-print-directory check-plain check-sanitize

check-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SANITIZE_BUILD)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBINSLIDE_SANITIZE=ON -DBINSLIDE_BENCH=OFF

check-sanitize: $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/binslide_bench

install: build
	cmake --install $(BUILD)

# The Debian package build/binslide_<version>_<arch>.deb, built by CPack from
# the install rules (cmake/Packaging.cmake).
package: build
	@tools/install-dependencies package
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
