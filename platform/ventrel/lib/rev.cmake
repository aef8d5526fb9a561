# Credential attributes and revocation checking (OCSP, CRLs over HTTP), part
# of every variant through ventrel_obj. Included by platform/ventrel.
target_sources(ventrel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cred_attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rev_crl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rev_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rev_ocsp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rev_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/revocation.cpp)
