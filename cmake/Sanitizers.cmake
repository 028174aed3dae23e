# Compiler flags of the checked build (TESSALY_SANITIZE, TESSALY_BUILD_FUZZ).
# Every finding stops the program: an UndefinedBehaviorSanitizer report is a
# failed test, not a line in the log.
if(TESSALY_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESSALY_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  set(TESSALY_SANITIZE ON)
endif()

if(TESSALY_SANITIZE)
  # clang 14 cannot emit the "function" check together with the fuzzer's
  # coverage in coroutines ("Cannot represent a difference across sections");
  # every other check of the undefined group stays.
  set(TESSALY_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${TESSALY_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  if(TESSALY_BUILD_FUZZ)
    # Coverage for the fuzzer in the library too; the fuzz targets alone link
    # the fuzzer's main (tests/fuzz).
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
