# The two set-up commands of the README, plus `make bench` and `make check-sanitizers`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: run test bench bench-large build deps configure clean check-sanitizers windows test-windows

deps:
	@bash scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found: starting Kovira POS under xvfb-run (a virtual X server)."; \
		xvfb-run -a -s "-screen 0 1600x900x24" $(BUILD_DIR)/src/kovira-pos $(ARGS); \
	else \
		$(BUILD_DIR)/src/kovira-pos $(ARGS); \
	fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The core and its tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of their own.
SAN_DIR ?= build-sanitizers
check-sanitizers: deps
	@if [ ! -f $(SAN_DIR)/build.ninja ]; then cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=None \
		-DKOVIRA_SANITIZE=ON -DKOVIRA_BUILD_BENCH=OFF; fi
	cmake --build $(SAN_DIR) -j $(JOBS) --target kovira-core-tests
	cd $(SAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) -LE "gui|windows"

# The reports at 1,000,000 sales, generated once into $(BUILD_DIR)/bench-reports-data.
bench: build
	$(BUILD_DIR)/bench/kovira-bench $(BUILD_DIR)/src/kovira-pos
	$(BUILD_DIR)/bench/kovira-bench-reports $(BUILD_DIR)/bench-reports-data
	$(BUILD_DIR)/bench/kovira-bench-memory 20000
	# The window's stalls in a small shop: 10 products, 200 sales grown the same way.
	KOVIRA_BENCH_PRODUCTS=10 KOVIRA_BENCH_SALES=200 $(BUILD_DIR)/bench/kovira-bench-large \
		$(BUILD_DIR)/bench-small-grown $(BUILD_DIR)/src/kovira-pos > /dev/null
	$(BUILD_DIR)/bench/kovira-bench-pos $(BUILD_DIR)/bench-small-grown

# 1,000,000 products and sales, grown once through the program's services into
# $(BUILD_DIR)/bench-large-grown (the POS bench reads the same folder).
bench-large: build
	$(BUILD_DIR)/bench/kovira-bench-large $(BUILD_DIR)/bench-large-grown $(BUILD_DIR)/src/kovira-pos
	$(BUILD_DIR)/bench/kovira-bench-pos $(BUILD_DIR)/bench-large-grown

# The Windows program, cross-built here: Qt and the libraries from Debian's source packages (once,
# into $(BUILD_DIR)/windows/prefix), then kovira-pos.exe and its setup program (docs/windows.md).
windows: deps
	bash scripts/windows.sh build $(BUILD_DIR)/windows

# The core tests built for Windows, run under Wine (the Linux build lends them a private CUPS).
test-windows: build
	bash scripts/windows.sh test $(BUILD_DIR)/windows $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
