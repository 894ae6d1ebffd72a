# The two set-up commands of the README. Both install what is missing first.
JOBS ?= $(shell nproc)
SAMPLE ?= resources/samples/sample.pdf

.PHONY: run test deps build build-test bench fuzz clean

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build build -j $(JOBS)

build-test: deps
	@cmake --preset test >/dev/null
	@cmake --build build-test -j $(JOBS)

# Builds the program and runs its main job on the bundled sample.
run: build
	@build/tools/quarntool --version
	@build/tools/quarntool info $(SAMPLE)
	@build/tools/quarntool pages $(SAMPLE)

# Builds the sanitizer tree and runs every test through CTest.
test: build-test
	@cd build-test && ctest -j $(JOBS) --output-on-failure

bench: build
	@bench/run

# Fuzzing: `make fuzz TARGET=<name> SECONDS=<n>` configures build-fuzz with
# clang, builds the libFuzzer target fuzz_<name> and runs it for n seconds,
# seeded with tests/fuzz/regressions/<name>. New corpus files and any crash
# inputs go to a scratch folder outside the repository (FUZZ_WORK).
TARGET ?= scanner
SECONDS ?= 60
FUZZ_WORK ?= $(or $(TMPDIR),/tmp)/quarn-fuzz/$(TARGET)

fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
	  -DQUARN_SANITIZE=ON -DQUARN_FUZZ=ON -DQUARN_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_$(TARGET)
	@mkdir -p $(FUZZ_WORK)/corpus $(FUZZ_WORK)/artifacts
	build-fuzz/tests/fuzz/fuzz_$(TARGET) -max_total_time=$(SECONDS) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_WORK)/artifacts/ $(FUZZ_WORK)/corpus tests/fuzz/regressions/$(TARGET)

clean:
	rm -rf build build-test
