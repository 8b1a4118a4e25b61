# Building, running and checking VORNIX.
#
#   make demo        install dependencies and the package, run the example analysis
#   make test        C++ unit tests, the check for loops among the R files,
#                    R CMD build and R CMD check (testthat suite)
#   make sanitize    the test suite against an AddressSanitizer/UBSan build
#   make valgrind    the test suite under valgrind (slow; run by hand)
#   make bench       the benchmark script
#   make check-cran  R CMD check --as-cran without the network-dependent checks
#   make site        the documentation site (pkgdown) in check/site
#   make site-test   the site, then every page loaded in headless Chromium
#
# Everything is built outside the source tree: the package is installed into
# .lib/ and all build and check products go to check/ (both ignored by git).

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c
.DEFAULT_GOAL := demo
.DELETE_ON_ERROR:

PKG := VORNIX
VERSION := $(shell sed -n 's/^Version:[[:space:]]*//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
NCPU := $(shell nproc 2>/dev/null || echo 1)

LIB := $(CURDIR)/.lib
OUT := $(CURDIR)/check
SUMMARY := bash $(CURDIR)/tools/test-summary.sh
DEPS := bash $(CURDIR)/tools/install-deps.sh

# R's own builds compile in parallel; the environment of this make is not
# passed on to them.
R_BUILD_ENV := env MAKEFLAGS=-j$(NCPU)
WITH_LIB = env R_LIBS="$(1)$${R_LIBS:+:$$R_LIBS}"

PKG_FILES := DESCRIPTION NAMESPACE $(shell find R src inst data vignettes man \
  -type f ! -name '*.o' ! -name '*.so' 2>/dev/null)

comma := ,
# Computed once, on first use: where the matrix library's headers are (it
# ships with RcppArmadillo) and the BLAS and LAPACK that R links. The C++
# tests compile against these alone: no header of R or Rcpp, no libR.
memo = $(eval $(1) := $(shell $(2)))$($(1))
MATRIX_INCLUDES = $(call memo,MATRIX_INCLUDES,Rscript -e \
  'cat(paste0("-I", system.file("include", package = "RcppArmadillo")))')
MATRIX_LINK = $(call memo,MATRIX_LINK,R CMD config LAPACK_LIBS; R CMD config BLAS_LIBS; \
  R CMD config FLIBS)

SANITIZE_FLAGS := -fsanitize=address,undefined -fno-omit-frame-pointer \
  -fno-sanitize-recover=undefined
SANITIZE_ENV := env LD_PRELOAD="$$(gcc -print-file-name=libasan.so)" \
  ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  VORNIX_FUZZ_N=20000 NOT_CRAN=true

.PHONY: deps install demo test cpp-tests r-loops sanitize valgrind bench check-cran site \
  site-test clean

deps:
	@$(DEPS)

# ---- the package in the private library -------------------------------------

# Source tarball without vignettes, for private installs.
$(OUT)/build/$(TARBALL): $(PKG_FILES) | deps
	@rm -rf $(OUT)/build && mkdir -p $(OUT)/build
	@cd $(OUT)/build && R CMD build --no-build-vignettes --no-manual \
	  $(CURDIR) > build.log 2>&1 || { cat build.log; exit 1; }

# Source tarball with the vignettes built, for the private install that
# `make demo` uses, so that vignette("vornix", package = "VORNIX") works there.
# Building the vignettes compiles the package once more, in a scratch library.
$(OUT)/vignettes/$(TARBALL): $(PKG_FILES) | deps
	@rm -rf $(OUT)/vignettes && mkdir -p $(OUT)/vignettes
	@echo "Building $(PKG) with its vignettes (compiles the C++ engine; a few minutes)"
	@cd $(OUT)/vignettes && $(R_BUILD_ENV) R CMD build --no-manual \
	  $(CURDIR) > build.log 2>&1 || { cat build.log; exit 1; }

$(LIB)/$(PKG)/DESCRIPTION: $(OUT)/vignettes/$(TARBALL)
	@mkdir -p $(LIB)
	@echo "Installing $(PKG) into $(LIB) (compiles the C++ engine again)"
	@$(R_BUILD_ENV) R CMD INSTALL --no-multiarch -l $(LIB) $< \
	  > $(OUT)/vignettes/install.log 2>&1 || { tail -n 60 $(OUT)/vignettes/install.log; exit 1; }

install: $(LIB)/$(PKG)/DESCRIPTION

# The picture goes next to the other build products, out of the source tree.
demo: install
	@mkdir -p $(OUT)
	@echo "Running the example analysis (inst/scripts/demo.R)"
	@$(call WITH_LIB,$(LIB)) Rscript inst/scripts/demo.R check/vornix-demo.png

# `deps` installs the packages the script loads (bench, survival); the script
# itself installs nothing.
bench: deps install
	@$(call WITH_LIB,$(LIB)) Rscript bench/run.R

# ---- C++ unit tests -----------------------------------------------------------
# Each tests/cpp/NAME.cpp is a program of its own, linked with the engine's
# sources below the top layer (r_routines and entry_points need R) and
# printing "N passed, N failed".
# CPP_DIR and CPP_EXTRA let the sanitizer run build its own copies.

CPP_DIR := $(OUT)/cpp
CPP_EXTRA :=
CPP_FLAGS = -std=c++17 -g -O1 -Wall $(CPP_EXTRA) -Isrc $(MATRIX_INCLUDES)
ENGINE_SRC := $(filter-out src/entry_points.cpp src/r_routines.cpp src/units_%.cpp,\
  $(wildcard src/*.cpp))
ENGINE_OBJ := $(patsubst src/%.cpp,$(CPP_DIR)/obj/%.o,$(ENGINE_SRC))
CPP_TESTS := $(patsubst tests/cpp/%.cpp,%,$(wildcard tests/cpp/*.cpp))
CPP_PROGRAMS := $(addprefix $(CPP_DIR)/,$(CPP_TESTS))
.SECONDARY: $(ENGINE_OBJ)

$(CPP_DIR)/obj/%.o: src/%.cpp $(wildcard src/*.h)
	@mkdir -p $(@D)
	g++ $(CPP_FLAGS) -c $< -o $@

$(CPP_DIR)/%: tests/cpp/%.cpp $(wildcard tests/cpp/*.h) $(ENGINE_OBJ)
	g++ $(CPP_FLAGS) $< $(ENGINE_OBJ) -o $@ $(MATRIX_LINK)

# Runs every program, keeping its output and exit status for the summary.
cpp-tests: $(CPP_PROGRAMS)
	@for prog in $(CPP_PROGRAMS); do \
	  rc=0; "$$prog" > "$$prog.out" 2>&1 || rc=$$?; echo "$$rc" > "$$prog.out.rc"; \
	done

# ---- loops among the R files ----------------------------------------------------
# tools/check-r-loops.R on R/ and on the loops its self-test plants; each
# output is kept with its exit status for the summary, as a C++ test's is.

LOOPS_DIR := $(OUT)/r-loops
LOOP_CHECKS := r-file-loops r-file-loops-self-test

r-loops:
	@rm -rf $(LOOPS_DIR) && mkdir -p $(LOOPS_DIR)
	@rc=0; Rscript tools/check-r-loops.R R > $(LOOPS_DIR)/r-file-loops.out 2>&1 \
	  || rc=$$?; echo "$$rc" > $(LOOPS_DIR)/r-file-loops.out.rc
	@rc=0; Rscript tools/check-r-loops.R --self-test \
	  > $(LOOPS_DIR)/r-file-loops-self-test.out 2>&1 || rc=$$?; \
	  echo "$$rc" > $(LOOPS_DIR)/r-file-loops-self-test.out.rc

# ---- make test ------------------------------------------------------------------

CHECK_DIR := $(OUT)/test

test: deps
	@rm -rf $(CPP_DIR)/*.out $(CPP_DIR)/*.out.rc && mkdir -p $(CPP_DIR)
	@echo "C++ unit tests: compiling and running them (a few minutes)"
	@$(MAKE) --no-print-directory -j$(NCPU) cpp-tests > $(CPP_DIR)/build.log 2>&1 || true
	@echo "Loops among the R files"
	@$(MAKE) --no-print-directory r-loops
	@rm -rf $(CHECK_DIR) && mkdir -p $(CHECK_DIR)
	@echo "R CMD build: building the package and its vignettes (a few minutes)"
	@cd $(CHECK_DIR) && $(R_BUILD_ENV) R CMD build $(CURDIR) > build.log 2>&1 || true
	@echo "R CMD check: installing the package and running the test suite (several minutes)"
	@cd $(CHECK_DIR) && if [ -f $(TARBALL) ]; then \
	  $(R_BUILD_ENV) NOT_CRAN=true \
	    R CMD check --no-manual $(TARBALL) > check.log 2>&1 || true; fi
	@$(SUMMARY) \
	  $(foreach t,$(CPP_TESTS),--log $(CPP_DIR)/build.log --cpp $(CPP_DIR)/$(t).out) \
	  $(foreach t,$(LOOP_CHECKS),--tool $(LOOPS_DIR)/$(t).out) \
	  --log $(CHECK_DIR)/build.log --log $(CHECK_DIR)/check.log \
	  --check $(CHECK_DIR)/$(PKG).Rcheck

# ---- make sanitize ----------------------------------------------------------------
# The package and the C++ tests built with AddressSanitizer and UBSan; R itself
# is not instrumented, so the sanitizer runtime is preloaded into it.

SAN_DIR := $(OUT)/sanitize

sanitize: $(OUT)/build/$(TARBALL)
	@rm -rf $(SAN_DIR) && mkdir -p $(SAN_DIR)/lib
	@echo "C++ unit tests (sanitizers)"
	@$(MAKE) --no-print-directory -j$(NCPU) cpp-tests CPP_DIR=$(SAN_DIR)/cpp \
	  CPP_EXTRA="$(SANITIZE_FLAGS)" > $(SAN_DIR)/cpp-build.log 2>&1 || true
	@echo "Installing $(PKG) with sanitizers"
	@R_MAKEVARS_USER=$(CURDIR)/tools/sanitize.mk $(R_BUILD_ENV) \
	  R CMD INSTALL --no-test-load --no-multiarch -l $(SAN_DIR)/lib \
	  $(OUT)/build/$(TARBALL) > $(SAN_DIR)/install.log 2>&1 \
	  || tail -n 60 $(SAN_DIR)/install.log
	@echo "testthat suite (sanitizers)"
	@cd $(SAN_DIR) && $(SANITIZE_ENV) $(call WITH_LIB,$(SAN_DIR)/lib) \
	  Rscript $(CURDIR)/tools/run-tests.R $(CURDIR)/tests/testthat \
	  > testthat.log 2>&1 || true
	@$(SUMMARY) $(foreach t,$(CPP_TESTS),--log $(SAN_DIR)/cpp-build.log \
	  --cpp $(SAN_DIR)/cpp/$(t).out --sanitizer $(SAN_DIR)/cpp/$(t).out) \
	  --testthat $(SAN_DIR)/testthat.log --sanitizer $(SAN_DIR)/testthat.log

# ---- make valgrind ------------------------------------------------------------------

VG_DIR := $(OUT)/valgrind
VALGRIND := valgrind --quiet --leak-check=full --track-origins=yes --num-callers=50 \
  --log-file=$(VG_DIR)/valgrind.%p.log

valgrind: $(OUT)/build/$(TARBALL)
	@$(DEPS) valgrind
	@rm -rf $(VG_DIR) && mkdir -p $(VG_DIR)/lib
	@echo "Installing $(PKG) with all arrays on the C allocator"
	@R_MAKEVARS_USER=$(CURDIR)/tools/valgrind.mk $(R_BUILD_ENV) \
	  R CMD INSTALL --no-multiarch -l $(VG_DIR)/lib $(OUT)/build/$(TARBALL) \
	  > $(VG_DIR)/install.log 2>&1 || { tail -n 60 $(VG_DIR)/install.log; exit 1; }
	@echo "testthat suite under valgrind (slow)"
	@cd $(VG_DIR) && NOT_CRAN=true $(call WITH_LIB,$(VG_DIR)/lib) R -d "$(VALGRIND)" \
	  --vanilla --no-echo -f $(CURDIR)/tools/run-tests.R \
	  --args $(CURDIR)/tests/testthat > testthat.log 2>&1 || true
	@$(SUMMARY) --testthat $(VG_DIR)/testthat.log \
	  $$(for f in $(VG_DIR)/valgrind.*.log; do echo "--valgrind $$f"; done)

# ---- make check-cran ------------------------------------------------------------------

CRAN_DIR := $(OUT)/cran
CRAN_ENV := env _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false _R_CHECK_SYSTEM_CLOCK_=false

check-cran: deps
	@$(DEPS) tidy qpdf
	@rm -rf $(CRAN_DIR) && mkdir -p $(CRAN_DIR)
	@echo "R CMD build"
	@cd $(CRAN_DIR) && $(R_BUILD_ENV) R CMD build $(CURDIR) > build.log 2>&1 \
	  || { cat build.log; exit 1; }
	@echo "R CMD check --as-cran"
	@cd $(CRAN_DIR) && $(R_BUILD_ENV) $(CRAN_ENV) \
	  R CMD check --as-cran --no-manual $(TARBALL) > check.log 2>&1 || true
	@$(SUMMARY) --log $(CRAN_DIR)/check.log --check $(CRAN_DIR)/$(PKG).Rcheck

# ---- make site, make site-test ----------------------------------------------------
# The site is built from the package installed in .lib/, with the scripts
# its pages load copied in, so that it works offline; the browser test
# serves it on a local port and saves screenshots to check/site-screenshots.

SITE_DIR := $(OUT)/site
SITE_TOOLS := $(or $(VORNIX_SITE_TOOLS),$(HOME)/.cache/vornix/site-tools)

site: install
	@$(DEPS) site
	@echo "Building the documentation site into check/site"
	@$(call WITH_LIB,$(LIB)) Rscript tools/site/build.R $(SITE_DIR) $(SITE_TOOLS) \
	  > $(OUT)/site-build.log 2>&1 || { tail -n 60 $(OUT)/site-build.log; exit 1; }

site-test: site
	@echo "Loading every page of the site in headless Chromium"
	@rc=0; bash tools/site/check.sh $(SITE_DIR) $(SITE_TOOLS) $(OUT)/site-screenshots \
	  > $(OUT)/site-test.out 2>&1 || rc=$$?; echo $$rc > $(OUT)/site-test.out.rc
	@$(SUMMARY) --tool $(OUT)/site-test.out

clean:
	rm -rf $(OUT) $(LIB)
