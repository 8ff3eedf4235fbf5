# Two commands for users: `make run` and `make test`.
PRESET ?= release
BUILD_DIR := build/$(PRESET)

.PHONY: all deps configure build run test test-asan package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	$(BUILD_DIR)/wendle

test: build
	QT_QPA_PLATFORM=offscreen ctest --preset $(PRESET)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	QT_QPA_PLATFORM=offscreen ctest --preset asan

package: build
	cd $(BUILD_DIR) && cpack

clean:
	rm -rf build
