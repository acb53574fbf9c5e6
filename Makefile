# The two set-up commands of the README, plus `make bench`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: run test bench build deps configure clean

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

bench: build
	$(BUILD_DIR)/bench/kovira-bench $(BUILD_DIR)/src/kovira-pos

clean:
	rm -rf $(BUILD_DIR)
