# Thin wrapper over CMake: `make run` builds and runs the program on the
# bundled example, `make test` builds and runs every test.
#
#   make test BUILD=build-asan CMAKE_FLAGS=-DTARNOVA_SANITIZE=ON
#
# A build folder remembers the CMAKE_FLAGS it was configured with; other
# flags on a later call configure it afresh.
BUILD ?= build
ifneq ($(words $(BUILD)),1)
$(error BUILD may not contain blanks: '$(BUILD)')
endif
BUILD_DIR := $(abspath $(BUILD))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CMAKE_FLAGS_FILE := $(BUILD_DIR)/.tarnova-cmake-flags
# $(call quoted,TEXT): TEXT as one shell word, whatever quotes it holds.
quoted = '$(subst ','\'',$(1))'


.PHONY: all configure build run test clean bench bench-build bench-smoke format check-format tidy install deb release-build

all: build

# The flags are written down only once cmake has taken them, so a configure
# that fails is tried again next time.
configure:
	@mkdir -p '$(BUILD_DIR)'
	@if [ ! -f '$(BUILD_DIR)/CMakeCache.txt' ] || \
	    [ "$$(cat '$(CMAKE_FLAGS_FILE)' 2>/dev/null)" != $(call quoted,$(CMAKE_FLAGS)) ]; then \
	  rm -f '$(BUILD_DIR)/CMakeCache.txt' '$(CMAKE_FLAGS_FILE)' && \
	  cmake -S . -B '$(BUILD_DIR)' -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) && \
	  printf '%s' $(call quoted,$(CMAKE_FLAGS)) > '$(CMAKE_FLAGS_FILE)'; \
	fi

build: configure
	cmake --build '$(BUILD_DIR)' -j $(JOBS)

# Runs in examples/ so that typing DEMO finds DEMO.bas; name the output
# whatever you like (files named *.OUT there are ignored by git).
run: build
	cd examples && '$(BUILD_DIR)/tarnova'

test: build
	ctest --test-dir '$(BUILD_DIR)' --output-on-failure -j $(JOBS)

clean:
	rm -rf '$(BUILD_DIR)'

# make install [PREFIX=/usr/local] [DESTDIR=/staging]: the program and its
# manual page (and the README as documentation), from a Release build.
PREFIX ?= /usr/local
RELEASE_DIR := $(BUILD_DIR)-release
release-build:
	cmake -S . -B '$(RELEASE_DIR)' -DCMAKE_BUILD_TYPE=Release -DTARNOVA_TESTS=OFF
	cmake --build '$(RELEASE_DIR)' -j $(JOBS)

install: release-build
	DESTDIR='$(DESTDIR)' cmake --install '$(RELEASE_DIR)' --prefix '$(PREFIX)' --strip

# make deb: a Debian package in $(BUILD)-release/ (see CPack in CMakeLists.txt).
deb: release-build
	cd '$(RELEASE_DIR)' && cpack -G DEB

# Benchmarks: the line builder in bytes per second, the speed targets each
# beside its figure (whole runs against fold, cp and cat, in one interleaved
# run), and the bytes a run writes to a terminal. bench-smoke runs each once
# on small inputs, to show they still build and run; it never fails on a slow
# machine.
BENCH_DIR := $(BUILD_DIR)-bench
bench-build:
	cmake -S . -B '$(BENCH_DIR)' -DCMAKE_BUILD_TYPE=Release -DTARNOVA_BENCH=ON -DTARNOVA_TESTS=OFF
	cmake --build '$(BENCH_DIR)' -j $(JOBS)

bench: bench-build
	'$(BENCH_DIR)/bench/tarnova_bench'
	bash bench/targets.sh '$(BENCH_DIR)/tarnova'
	bash bench/terminal_cost.sh '$(BENCH_DIR)/tarnova'

bench-smoke: bench-build
	'$(BENCH_DIR)/bench/tarnova_bench' --benchmark_min_time=0.01
	RUNS=1 SCALE=smoke bash bench/targets.sh '$(BENCH_DIR)/tarnova'
	bash bench/terminal_cost.sh '$(BENCH_DIR)/tarnova'

# Formatting with clang-format 14 and the clang-tidy checks, as CI runs them.
format:
	bash tools/check_format.sh --fix

check-format:
	bash tools/check_format.sh

tidy: configure
	bash tools/run_tidy.sh '$(BUILD_DIR)'
