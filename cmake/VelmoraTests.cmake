# velmora_gtest(TARGET SECONDS [FILTER expr] [LABELS label...])
#
# Registers the tests of a GoogleTest program, each with a time limit near
# its real need, so that a test that hangs costs about a minute, not ten.
# SECONDS is what the slowest test of the program (or of the FILTER's part
# of it) takes on a loaded 2-core machine, with room to spare. Sanitizer
# builds run everything several times slower and scale the limit by
# VELMORA_TEST_TIME_SCALE.
if(VELMORA_SANITIZE)
  set(VELMORA_TEST_TIME_SCALE 4)
else()
  set(VELMORA_TEST_TIME_SCALE 1)
endif()

function(velmora_gtest target seconds)
  cmake_parse_arguments(ARG "" "FILTER" "LABELS" ${ARGN})
  math(EXPR limit "${seconds} * ${VELMORA_TEST_TIME_SCALE}")
  set(extra)
  if(ARG_FILTER)
    list(APPEND extra TEST_FILTER "${ARG_FILTER}")
  endif()
  set(properties TIMEOUT ${limit})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target} ${extra} DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
endfunction()
