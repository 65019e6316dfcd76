# Quick start on Debian 12:  make run   (build and start)  ·  make test   (build and run every test)
.PHONY: deps run build test fuzz bench format format-check clean

BUILD ?= build
JOBS  ?= $(shell nproc)
FUZZ_SECONDS ?= 30

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYVALE_TESTS=OFF
	cmake --build $(BUILD)/release --parallel $(JOBS)

run: build
	$(BUILD)/release/app/keyvale $(ARGS)

# The format check, then unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (each
# test alone in its process, then each binary whole in one process in a shuffled order, which
# finds tests that lean on what another left behind), then an optimised build of the program
# and the benchmarks that fails on any warning (the optimiser finds what a debug build does
# not) with the tests that look for secrets in memory, run there too (the sanitizer's allocator
# fills freed blocks itself, the C library's does not), then the fuzz targets. SHUFFLE_SEED=N
# replays the order of a failed whole run.
SHUFFLE_SEED ?=

test: deps format-check
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEYVALE_SANITIZE=ON -DKEYVALE_WERROR=ON
	cmake --build $(BUILD)/test --parallel $(JOBS)
	ctest --test-dir $(BUILD)/test --output-on-failure --parallel $(JOBS) --timeout 300
	scripts/run-tests-whole.sh $(BUILD)/test $(SHUFFLE_SEED)
	cmake -S . -B $(BUILD)/optimised -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYVALE_TESTS=OFF \
	  -DKEYVALE_MEMORY_TESTS=ON -DKEYVALE_WERROR=ON
	cmake --build $(BUILD)/optimised --parallel $(JOBS)
	ctest --test-dir $(BUILD)/optimised --output-on-failure --parallel $(JOBS) --timeout 300
	$(MAKE) --no-print-directory fuzz

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKEYVALE_FUZZ=ON -DKEYVALE_WERROR=ON -DKEYVALE_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD)/fuzz --parallel $(JOBS)
	ctest --test-dir $(BUILD)/fuzz --output-on-failure --parallel $(JOBS)

# Benchmarks in an optimised tree without sanitizers.
bench: build
	@for b in $(BUILD)/release/bench/bench_*; do [ -x "$$b" ] && "$$b" $(BENCH_ARGS); done; true

# The sources are the checkout's: outside a git checkout (or with no source listed) both fail
# rather than look at nothing.
SOURCES_CMD = files=$$(git ls-files '*.cpp' '*.h') || { echo "$@: needs a git checkout (git ls-files failed)" >&2; exit 1; }; \
	[ -n "$$files" ] || { echo "$@: git lists no .cpp or .h file" >&2; exit 1; }

format:
	@$(SOURCES_CMD); echo "$$files" | xargs clang-format -i

# Fails when a source file is not as clang-format would write it (run `make format`).
format-check: deps
	@$(SOURCES_CMD); echo "$$files" | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
