# Thin wrapper over CMake: `make run` builds and runs the program on the
# bundled example, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test clean

all: build

CMAKE_FLAGS ?=

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Runs in examples/ so that typing DEMO finds DEMO.bas; the edited copy goes
# to examples/DEMO.OUT.
run: build
	cd examples && ../$(BUILD)/tarnova

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

.PHONY: bench
# Benchmarks: the line builder in bytes per second, whole runs against fold,
# and the bytes a run writes to a terminal.
bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTARNOVA_BENCH=ON -DTARNOVA_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/bench/tarnova_bench
	bash bench/compare.sh $(BUILD)-bench/tarnova
	bash bench/terminal_cost.sh $(BUILD)-bench/tarnova
