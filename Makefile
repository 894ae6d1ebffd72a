# The two set-up commands of the README. Both install what is missing first.
JOBS ?= $(shell nproc)
SAMPLE ?= resources/samples/sample.txt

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
	@build/tools/quarntool strings "$$(cat $(SAMPLE))"

# Builds the sanitizer tree and runs every test through CTest.
test: build-test
	@cd build-test && ctest -j $(JOBS) --output-on-failure

bench: build
	@bench/run

clean:
	rm -rf build build-test
