# Run by ctest (a test include file): registers the tests of one GoogleTest binary, one ctest test
# per test suite, named <prefix><suite>, which runs the suite's tests in one process. The suites
# in SUITE_APART run one process per test, named <prefix><suite>.<test>: they need a new process,
# or are long enough to share out among the cores. The suites in SUITE_LONG start first: without
# the times of an earlier run (a new build folder) ctest starts the tests in their order.
# Set by the including file: SUITE_BINARY, SUITE_PREFIX, SUITE_APART, SUITE_LONG, SUITE_WORKDIR,
# SUITE_PROPERTIES (name-value pairs for set_tests_properties, values without ';').
# A binary that is missing or fails to list its tests gives one failing test of that name.
if(NOT EXISTS "${SUITE_BINARY}")
    add_test("${SUITE_PREFIX}listing" "${SUITE_BINARY}")
    return()
endif()
execute_process(COMMAND "${SUITE_BINARY}" --gtest_list_tests
                WORKING_DIRECTORY "${SUITE_WORKDIR}" OUTPUT_VARIABLE _listing ERROR_VARIABLE _listing_errors
                RESULT_VARIABLE _listing_result TIMEOUT 120)
if(NOT _listing_result EQUAL 0)
    add_test("${SUITE_PREFIX}listing" "${SUITE_BINARY}" --gtest_list_tests)
    return()
endif()
# Names are identifiers, '/' and digits; the comments after '#' (parameters) may hold anything, and
# ';', '[' and ']' would split or join list items.
string(REGEX REPLACE "[][;]" "_" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
# One ctest test NAME running the tests that FILTER selects; a suite in SUITE_LONG starts first.
macro(_suite_test name filter)
    add_test("${name}" "${SUITE_BINARY}" "--gtest_filter=${filter}")
    # A run whose every test skipped itself exits with 77 (GtestMain.cpp).
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${SUITE_WORKDIR}" SKIP_RETURN_CODE 77
                         ${SUITE_PROPERTIES})
    if(NOT _long EQUAL -1)
        set_tests_properties("${name}" PROPERTIES COST 100)
    endif()
endmacro()
set(_suite)
foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #]+)\\.( +#.*)?$")
        set(_suite ${CMAKE_MATCH_1})
        list(FIND SUITE_APART "${_suite}" _apart)
        list(FIND SUITE_LONG "${_suite}" _long)
        if(_apart EQUAL -1)
            _suite_test("${SUITE_PREFIX}${_suite}" "${_suite}.*")
        endif()
    elseif(_line MATCHES "^  ([^ #]+)" AND NOT _apart EQUAL -1)
        _suite_test("${SUITE_PREFIX}${_suite}.${CMAKE_MATCH_1}" "${_suite}.${CMAKE_MATCH_1}")
    endif()
endforeach()
