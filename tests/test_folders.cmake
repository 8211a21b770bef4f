# A check of the suite's own set-up, run by CTest as "TestFolders.MadeAgainAfterRemoval": with the
# hermetic folders removed, as a clean-up of /tmp removes them, a test program makes them again, with
# modes that let a step running as uid 65534 pass through. The witness is a test that lists directories
# as that user (it is skipped when the suite does not run as root; the modes are checked either way).
#
#   cmake -DPROGRAM=<test program> -DFILTER=<gtest filter> -DROOT=<folder of HOME and TMPDIR> -P test_folders.cmake
# HOME and TMPDIR (from the test's environment) lie below ROOT, which is removed first and last.
file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND ${PROGRAM} --gtest_filter=${FILTER}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
execute_process(COMMAND stat -c "%a %n" ${ROOT} $ENV{HOME} $ENV{TMPDIR} OUTPUT_VARIABLE modes ERROR_VARIABLE modes)
file(REMOVE_RECURSE ${ROOT})

if(NOT status EQUAL 0 OR NOT output MATCHES "\\[  (PASSED|SKIPPED) *\\] 1 test")
  message(FATAL_ERROR "the witness test failed (status ${status}):\n${output}")
endif()
set(expected "755 ${ROOT}\n755 $ENV{HOME}\n755 $ENV{TMPDIR}\n")
if(NOT modes STREQUAL expected)
  message(FATAL_ERROR "the folders were made again as\n${modes}instead of\n${expected}")
endif()
