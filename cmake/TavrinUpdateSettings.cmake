# The updater's two build settings, checked once here:
#   TAVRIN_UPDATE_ENDPOINT    the HTTPS address of the release manifest
#   TAVRIN_UPDATE_PUBLIC_KEY  Base64 of the minisign public-key file update
#                             packages must be signed with
# An empty (or white-space) key means updates are not configured, the
# default. A key needs an endpoint to ask.
#
# Test builds (TAVRIN_TEST_HOOKS) given neither get the test-only key pair of
# tests/updates/keys, whose secret half is public, and an endpoint on the
# loopback interface at port 1443: one plus the HTTPS port, as the local
# mail servers of scripts/run listen on 1993 and 1587. Tests never rely on
# that port being free: they start the program with
# TAVRIN_TEST_UPDATE_ENDPOINT naming their own release server, which test
# builds honour (src/updates/built_in.cpp), so runs side by side do not meet.
#
# Sets tavrin_update_endpoint and tavrin_update_public_key for the targets
# that compile them in.
set(TAVRIN_UPDATE_ENDPOINT "" CACHE STRING "HTTPS address of the release manifest, https://HOST/releases/latest.json")

set(tavrin_update_endpoint "${TAVRIN_UPDATE_ENDPOINT}")
set(tavrin_update_public_key "${TAVRIN_UPDATE_PUBLIC_KEY}")
string(STRIP "${tavrin_update_public_key}" stripped_key)
string(STRIP "${tavrin_update_endpoint}" stripped_endpoint)

if(TAVRIN_TEST_HOOKS AND stripped_key STREQUAL "" AND stripped_endpoint STREQUAL "")
  set(test_key_file "${PROJECT_SOURCE_DIR}/tests/updates/keys/test-only-update-signing.pub")
  execute_process(COMMAND base64 -w 0 "${test_key_file}"
                  OUTPUT_VARIABLE tavrin_update_public_key RESULT_VARIABLE encoded)
  if(NOT encoded EQUAL 0)
    message(FATAL_ERROR "Cannot read the test-only update key ${test_key_file}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${test_key_file}")
  set(tavrin_update_endpoint "https://127.0.0.1:1443/releases/latest.json")
  set(stripped_key "${tavrin_update_public_key}")
  set(stripped_endpoint "${tavrin_update_endpoint}")
endif()

if(NOT stripped_key STREQUAL "" AND stripped_endpoint STREQUAL "")
  message(FATAL_ERROR
    "TAVRIN_UPDATE_PUBLIC_KEY is set but TAVRIN_UPDATE_ENDPOINT is empty: a build that verifies updates needs "
    "the address of its release manifest (-DTAVRIN_UPDATE_ENDPOINT=https://HOST/releases/latest.json).")
endif()
if(NOT stripped_endpoint STREQUAL "" AND NOT tavrin_update_endpoint MATCHES "^https://[^/?#]+/releases/latest\\.json$")
  message(FATAL_ERROR
    "TAVRIN_UPDATE_ENDPOINT must be https://HOST/releases/latest.json (HOST may carry a port), "
    "not \"${tavrin_update_endpoint}\".")
endif()
# They are compiled in as raw string literals ending in )tavrin".
foreach(value tavrin_update_endpoint tavrin_update_public_key)
  string(FIND "${${value}}" ")tavrin\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The update build settings cannot contain )tavrin\"")
  endif()
endforeach()
