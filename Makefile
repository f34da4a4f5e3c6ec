# Entry points. Each bootstraps the free-threaded interpreter and its .venv when needed.
PYTHON := .venv/bin/python
BUILD ?= build/release
MODULE_PATH := $(BUILD)/python
RUN := PYTHONPATH=$(MODULE_PATH) $(PYTHON)

.PHONY: bootstrap build test demo bench clean

bootstrap:
	@tools/install-system-deps
	@tools/bootstrap-python

build: bootstrap
	@.venv/bin/cmake -S . -B $(BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath .venv/bin/ninja) \
	    -DPython_EXECUTABLE=$(abspath $(PYTHON)) -DCMAKE_BUILD_TYPE=Release > /dev/null
	@.venv/bin/cmake --build $(BUILD) -j $$(nproc)
	@# The venv finds the module of the last build, so plain .venv/bin/python can import it.
	@$(PYTHON) -c "import pathlib, sysconfig; pathlib.Path(sysconfig.get_path('purelib'), \
	    '_kestrine_core_build.pth').write_text(str(pathlib.Path('$(MODULE_PATH)').resolve()) + '\n')"

test: build
	$(RUN) -m pytest tests

demo: build
	$(RUN) examples/gallery.py out/gallery

# matplotlib is the peer of bench/bench_figures.py; the tests never need it. Wheels only: its
# source build downloads FreeType.
bench: build
	@$(PYTHON) -m pip install -q --only-binary=:all: matplotlib
	@echo "== bench_raster"; $(BUILD)/native/bench_raster
	@for b in bench/bench_*.py; do echo "== $$b"; $(RUN) $$b || exit 1; done

clean:
	rm -rf build out
