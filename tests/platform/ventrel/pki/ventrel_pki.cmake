# ventrel_pki_require(<gtest target> [more test properties...])
# Makes every test discovered in <gtest target> (made with qguard_add_gtest)
# require the CTest fixture ventrel_pki, plus any further properties, e.g.
#   ventrel_pki_require(my_test RESOURCE_LOCK ventrel_responder)
# for tests that start vtrtestresponder on the PKI's own port.
# Include this file by path: include(<...>/tests/platform/ventrel/pki/ventrel_pki.cmake)
function(ventrel_pki_require target)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_ventrel_pki.cmake)
  file(WRITE ${_file}
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED ventrel_pki ${ARGN})\n"
       "endif()\n")
  # Runs after the discovered tests' own include file, which sets ${target}_TESTS.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# ventrel_token_require(<gtest target> <regex> [further locks...])
# The tests of <gtest target> whose names match <regex> log in to the PKI's
# SoftHSM2 token. Its file store does not bear logins of several processes
# at once: a login rewrites the token's state, and another process's open
# or login meanwhile finds no token or fails. Such tests hold the lock
# ventrel_token (and any further locks, which replace those given to
# ventrel_pki_require for them), one at a time.
function(ventrel_token_require target regex)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_ventrel_token.cmake)
  set(_locks ventrel_token ${ARGN})
  file(WRITE ${_file}
       "foreach(_test IN LISTS ${target}_TESTS)\n"
       "  if(_test MATCHES [=[${regex}]=])\n"
       "    set_tests_properties(\"\${_test}\" PROPERTIES RESOURCE_LOCK \"${_locks}\")\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()
