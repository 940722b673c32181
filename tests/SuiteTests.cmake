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
set(_tests)
set(_long_tests)
set(_suite)
foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #]+)\\.( +#.*)?$")
        set(_suite ${CMAKE_MATCH_1})
        list(FIND SUITE_APART "${_suite}" _apart)
        list(FIND SUITE_LONG "${_suite}" _long)
        if(_apart EQUAL -1)
            list(APPEND _tests "${SUITE_PREFIX}${_suite}")
            if(NOT _long EQUAL -1)
                list(APPEND _long_tests "${SUITE_PREFIX}${_suite}")
            endif()
            add_test("${SUITE_PREFIX}${_suite}" "${SUITE_BINARY}" "--gtest_filter=${_suite}.*")
        endif()
    elseif(_line MATCHES "^  ([^ #]+)" AND NOT _apart EQUAL -1)
        list(APPEND _tests "${SUITE_PREFIX}${_suite}.${CMAKE_MATCH_1}")
        if(NOT _long EQUAL -1)
            list(APPEND _long_tests "${SUITE_PREFIX}${_suite}.${CMAKE_MATCH_1}")
        endif()
        add_test("${SUITE_PREFIX}${_suite}.${CMAKE_MATCH_1}" "${SUITE_BINARY}"
                 "--gtest_filter=${_suite}.${CMAKE_MATCH_1}")
    endif()
endforeach()
# A run whose every test skipped itself exits with 77 (GtestMain.cpp).
foreach(_test IN LISTS _tests)
    set_tests_properties("${_test}" PROPERTIES WORKING_DIRECTORY "${SUITE_WORKDIR}" SKIP_RETURN_CODE 77
                         ${SUITE_PROPERTIES})
endforeach()
foreach(_test IN LISTS _long_tests)
    set_tests_properties("${_test}" PROPERTIES COST 100)
endforeach()
