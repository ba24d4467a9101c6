# The two entry points of the README: `make run` and `make test`.
# Every target installs what is missing first, so a fresh Debian 12 machine needs nothing else.

.PHONY: all setup build run test test-debug test-asan test-tsan test-fuzz bench install clean

all: build

setup:
	@bash scripts/setup

build: setup
	cmake --preset debug
	cmake --build --preset debug

# Only the program and what it links, the page included, optimised: no tests
# and no benches, which `make test` and `make bench` build.
run: setup
	cmake --preset release
	cmake --build --preset release --target pylonne
	exec build/release/app/src/lib/pylonne

test: setup test-debug test-asan test-tsan test-fuzz

test-debug:
	cmake --preset debug
	cmake --build --preset debug
	ctest --preset debug

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

test-tsan:
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# libFuzzer needs clang; where it is missing the fuzz run is skipped.
test-fuzz:
	@if command -v clang++ >/dev/null 2>&1; then \
	  cmake --preset fuzz && cmake --build --preset fuzz && ctest --preset fuzz; \
	else \
	  echo "clang++ not found: fuzz run skipped"; \
	fi

bench: setup
	cmake --preset release
	cmake --build --preset release
	@for b in build/release/bench/*_bench; do [ -x "$$b" ] && { echo "== $$b"; "$$b"; } || true; done
	@if [ -x build/release/bench/startup_time ]; then \
	  echo "== build/release/bench/startup_time"; \
	  app/src/shell/tests/run-on-display build/release/bench/startup_time build/release/app/src/lib/pylonne 7; \
	fi
	@# The page in the real window; it ends itself within 10 minutes, the timeout
	@# only guards against a display that hangs.
	@if [ -x build/release/bench/real_window ]; then \
	  echo "== build/release/bench/real_window"; \
	  timeout --kill-after=10 660 app/src/shell/tests/run-on-display build/release/bench/real_window; \
	fi
	@echo "== bench/page_bench.mjs"
	node bench/page_bench.mjs

install: setup
	cmake --preset release
	cmake --build --preset release
	cmake --install build/release

clean:
	rm -rf build
