# The two set-up commands of the README. Both install what is missing first.
JOBS ?= $(shell nproc)
SAMPLE ?= resources/samples/sample.pdf

.PHONY: run test deps build build-test bench fuzz acceptance clean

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

# Everything CI checks, each stage timed (scripts/run-tests): the release tree
# with warnings as errors, the sanitizer tree and every test through CTest, a
# ThreadSanitizer run of the utility tests, and each fuzz target for
# FUZZ_SECONDS. `make test STAGES="build-test ctest"` runs some of them.
STAGES ?=
FUZZ_SECONDS ?= 30

test: deps
	@JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-tests $(STAGES)

bench: build
	@bench/run

# Fuzzing one target: `make fuzz TARGET=<name> SECONDS=<n>` configures the
# sanitizer tree build-test (clang; cmake --preset test), builds the libFuzzer target
# fuzz_<name> and runs it for n seconds from tests/fuzz/seeds/<name> and
# tests/fuzz/regressions/<name> (scripts/fuzz). New inputs and any crash
# inputs go to a scratch folder outside the repository (FUZZ_WORK).
TARGET ?= scanner
SECONDS ?= 60
FUZZ_WORK ?= $(or $(TMPDIR),/tmp)/quarn-fuzz/$(TARGET)

fuzz: deps
	@cmake --preset test >/dev/null
	@cmake --build build-test -j $(JOBS) --target fuzz_$(TARGET)
	@scripts/fuzz $(TARGET) $(SECONDS) $(FUZZ_WORK)

# The program beside its peers (qpdf, poppler, mutool) on every file of a
# corpus folder, capability by capability (scripts/acceptance): one table with
# the targets, per-file TSVs in build/acceptance/. Not a CI stage.
# `make acceptance CORPUS=<folder> JOBS=<n>`; CORPUS defaults to ../shared/corpus-wide.
CORPUS ?=

acceptance:
	@JOBS=$(JOBS) scripts/acceptance $(CORPUS)

clean:
	rm -rf build build-test build-tsan
