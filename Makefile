# The two commands: `make run` builds and starts the show, `make test` builds and passes every test.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
# The sources of the libraries the maker page compiles (scripts/install-deps.sh web fetches them).
DEB_SOURCES ?= $(abspath $(BUILD))/deb-src

# Each step prints one line; its output goes to the log of the make command
# typed ($(BUILD)/test.log for `make test`), which the makes it starts share.
# `@$(STEP) "LABEL" COMMAND...` runs a step (scripts/step.sh); DEPS_CHECKED=1
# tells a make started by another that the packages were checked.
STEP = bash scripts/step.sh run
ifeq ($(MAKELEVEL),0)
export STEP_LOG := $(BUILD)/$(or $(firstword $(MAKECMDGOALS)),all).log
export STEP_RUN := $(shell date +%s%N)
export STEP_TITLE := make $(or $(MAKECMDGOALS),all)
endif

.PHONY: all deps deps-test release asan run web dos test bench bench-web bench-dos fuzz install uninstall package clean

all: release

# What building and running need; deps-test adds the test, benchmark and fuzz packages.
deps:
	@$(if $(DEPS_CHECKED),:,$(STEP) "packages" bash scripts/install-deps.sh run)

deps-test:
	@$(if $(DEPS_CHECKED),:,$(STEP) "packages for the tests" env VELMORA_DEB_SOURCES="$(DEB_SOURCES)" \
	  VELMORA_NODE_PREFIX="$(abspath $(BUILD))/node" bash scripts/install-deps.sh test)

release: deps
	@$(STEP) "build release" sh -c 'cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release && \
	  cmake --build $(BUILD)/release -j$(JOBS)'

asan: deps
	@$(STEP) "build asan" sh -c 'cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
	  -DVELMORA_BENCH=OFF && cmake --build $(BUILD)/asan -j$(JOBS)'

# Only the show and its packer: no tests or benchmarks are built.
run: deps
	@$(STEP) "build the show and velmora-pack" sh -c 'cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release && \
	  cmake --build $(BUILD)/release -j$(JOBS) --target velmora velmora-pack'
	@bash scripts/step.sh end
	@bash scripts/run.sh $(BUILD)/release

# The page player: the machine and the show built with emscripten in
# $(BUILD)/web, put beside velmora-pack, which makes pages of it (--html); and
# the maker page, velmora-pack's code for the browser, filled with the player
# and the show's code (and the DOS program, where `make dos` put it beside velmora-pack). Debian's emscripten finds its JavaScript modules through NODE_PATH.
web: release
	@$(if $(DEPS_CHECKED),:,$(STEP) "packages for the page" env VELMORA_DEB_SOURCES="$(DEB_SOURCES)" \
	  bash scripts/install-deps.sh web)
	@$(STEP) "build web" bash -c 'export NODE_PATH=/usr/share/nodejs; emcmake cmake -S . -B $(BUILD)/web \
	  -DCMAKE_BUILD_TYPE=Release -DVELMORA_DEB_SOURCES="$(DEB_SOURCES)" && \
	  cmake --build $(BUILD)/web -j$(JOBS) 2>&1 | tee $(BUILD)/web/build.log; exit $${PIPESTATUS[0]}'
	@if grep -q "non-matching pattern" $(BUILD)/web/build.log; then \
	  echo "make web: a name in VELMORA_ASYNCIFY_REMOVE (CMakeLists.txt) matches nothing now; the build's" \
	       "advice (-sASYNCIFY_ADVISE) names the decoder's functions" >&2; exit 1; fi
	@cp $(BUILD)/web/velmora-player.html $(BUILD)/release/velmora-player.html
	@cp $(BUILD)/web/velmora-maker-empty.html $(BUILD)/release/velmora-maker-empty.html
	@$(STEP) "build the maker page" cmake --build $(BUILD)/release --target velmora-maker-page

# The DOS program: the show for a real PC (a 386 with a VESA BIOS) in
# $(BUILD)/dos/VELMORA.EXE, made with g++ -m16 and GNU ld; the native
# velmora-pack puts the stored show's block behind it, and it goes beside
# velmora-pack (dos/VELMORA.EXE), which makes DOS shows of it (--dos).
dos: release
	@$(if $(DEPS_CHECKED),:,$(STEP) "packages for the DOS program" bash scripts/install-deps.sh dos)
	@$(STEP) "build dos" sh -c 'cmake -S . -B $(BUILD)/dos -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/dos.cmake \
	  -DVELMORA_PACK=$(abspath $(BUILD)/release/velmora-pack) && cmake --build $(BUILD)/dos -j$(JOBS) && \
	  mkdir -p $(BUILD)/release/dos && cp $(BUILD)/dos/VELMORA.EXE $(BUILD)/release/dos/VELMORA.EXE'

# Unit tests first, so that a failure shows before the minutes of fuzzing.
test: deps-test
	@$(MAKE) --no-print-directory release asan dos web DEPS_CHECKED=1
	@$(STEP) "tests release" sh -c 'cd $(BUILD)/release && ctest --output-on-failure -j$(JOBS)'
	@$(STEP) "tests asan" sh -c 'cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j$(JOBS)'
	@$(MAKE) --no-print-directory fuzz DEPS_CHECKED=1
	@bash scripts/step.sh end

# The DOS program: its segment, its decode's instructions by function on a stand-in PC, and in
# DOSBox at its default cycles the decode time, the ticker and the least free memory.
bench-dos: dos
	python3 bench/dos/program_bench.py $(BUILD)/dos
	/usr/bin/python3 bench/dos/decode_profile.py $(BUILD)/dos
	python3 bench/dosbox_bench.py $(BUILD)/release

# Each libFuzzer target for FUZZ_SECONDS (side by side), built with clang in $(BUILD)/fuzz.
fuzz: deps-test
	@$(STEP) "fuzz, $(FUZZ_SECONDS) s a target" bash scripts/fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# Each speed goal's ratio beside its must and aim (bench/report.py); velmora_bench runs them all.
bench: release
	python3 bench/report.py $(BUILD)/release

# The page in headless Chromium against a bare canvas page (the README's table "In a browser"),
# and the maker page's figures (its section, "Make a show in your browser").
bench-web: web deps-test
	@NODE_PATH=/usr/share/nodejs bash -c 'cmake --build $(BUILD)/web --target velmora-decode-bench -j$(JOBS) 2>&1 | \
	  tee $(BUILD)/web/bench.log; exit $${PIPESTATUS[0]}'
	@if grep -q "non-matching pattern" $(BUILD)/web/bench.log; then \
	  echo "make bench-web: a name in VELMORA_ASYNCIFY_REMOVE matches nothing in the decode benchmark's page:" \
	       "it would time an instrumented decoder" >&2; exit 1; fi
	python3 bench/web/page_bench.py $(BUILD)/release . $(BUILD)/web
	NODE_PATH=$(BUILD)/node/node_modules node bench/web/maker_bench.js $(BUILD)/release

# The commands velmora and velmora-pack with their manual pages, menu entry,
# icon and completion, and the DOS program, under PREFIX (inside DESTDIR when given).
install: release dos
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)/release --prefix "$(PREFIX)"

# Removes what `make install` with the same PREFIX and DESTDIR put there.
uninstall:
	@DESTDIR="$(DESTDIR)" cmake -DBUILD_DIR="$(abspath $(BUILD)/release)" -DPREFIX="$(PREFIX)" -P dist/uninstall.cmake

# A Debian package for /usr: $(BUILD)/release/velmora_VERSION_ARCH.deb.
package: release dos
	@bash scripts/install-deps.sh package
	@cd $(BUILD)/release && cpack -G DEB >/dev/null && ls "$$(pwd)"/velmora_*.deb

clean:
	rm -rf $(BUILD)
