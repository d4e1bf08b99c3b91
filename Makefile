# Two commands do all set-up on a fresh Debian 12 machine (as root):
#   make run    install, build and start the tool
#   make test   install, build and run every test
BUILD ?= build
RELEASE_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 300

.PHONY: all deps configure build package run run-team run-offline test release-check ci bench fuzz fuzz-build format format-check clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANT_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The Debian package, $(BUILD)/brevant_<version>_<arch>.deb (stripped).
package: build
	cd $(BUILD) && cpack -G DEB

run: build
	bash scripts/run.sh

# Several instances on PostgreSQL behind HAProxy (TLS), two capture workers.
run-team: build
	bash scripts/run-team.sh

run-offline: build
	bash scripts/run-offline.sh

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# What a packager builds (-O3, no debug information), warnings still errors:
# the optimiser finds warnings that RelWithDebInfo does not.
release-check: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANT_WERROR=ON
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# Everything CI runs.
ci: test release-check

bench: build
	bash scripts/bench.sh $(BUILD)

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANT_FUZZ=ON -DBREVANT_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz

fuzz: fuzz-build
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	find src tests bench fuzz server tools \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r clang-format -i

format-check:
	find src tests bench fuzz server tools \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD)
