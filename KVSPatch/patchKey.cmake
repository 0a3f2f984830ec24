# The key the patcher trusts, and the throw-away key pairs of builds and tests.
set(KV_PATCH_PUBLIC_KEY "" CACHE FILEPATH
    "PUBLICKEYBLOB (148 bytes) of the key that patch descriptions are signed with; empty: a throw-away pair made in the build folder")


# kv_make_key_pair(dir comment): a 1024-bit RSA key pair made at build time in
# dir: key.pem, private.blob (MSBLOB, for CryptoAPI signing), public.blob
# (PUBLICKEYBLOB) and public.pem. The private key never leaves the build folder.
function(kv_make_key_pair dir comment)
  if(NOT KV_OPENSSL)
    message(FATAL_ERROR "openssl is needed to make the key pair in ${dir}")
  endif()
  add_custom_command(
    OUTPUT ${dir}/key.pem ${dir}/private.blob ${dir}/public.blob ${dir}/public.pem
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${KV_OPENSSL} genrsa -out ${dir}/key.pem 1024
    COMMAND ${KV_OPENSSL} rsa -in ${dir}/key.pem -outform MSBLOB -out ${dir}/private.blob
    COMMAND ${KV_OPENSSL} rsa -in ${dir}/key.pem -pubout -outform MSBLOB -out ${dir}/public.blob
    COMMAND ${KV_OPENSSL} rsa -in ${dir}/key.pem -pubout -out ${dir}/public.pem
    COMMENT "${comment}"
    VERBATIM)
endfunction()

# kv_embed_blobs(output include "Name=path|..." [PUBLIC_KEY Name] [DEPENDS ...]):
# the rule that writes the source of embedBlobs.cmake.
function(kv_embed_blobs output include blobs)
  cmake_parse_arguments(ARG "" "PUBLIC_KEY" "DEPENDS" ${ARGN})
  string(REPLACE "|" ";" pairs "${blobs}")
  set(files)
  foreach(pair IN LISTS pairs)
    string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
    list(APPEND files ${file})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DINCLUDE=${include} -DBLOBS=${blobs}
            -DPUBLIC_KEY=${ARG_PUBLIC_KEY} -P ${CMAKE_SOURCE_DIR}/KVSPatch/embedBlobs.cmake
    DEPENDS ${files} ${ARG_DEPENDS} ${CMAKE_SOURCE_DIR}/KVSPatch/embedBlobs.cmake
    COMMENT "Embedding ${include}"
    VERBATIM)
endfunction()

set(KV_PATCH_KEY_DIR ${CMAKE_CURRENT_BINARY_DIR}/patchKey)
if(KV_PATCH_PUBLIC_KEY)
  if(NOT EXISTS "${KV_PATCH_PUBLIC_KEY}")
    message(FATAL_ERROR "KV_PATCH_PUBLIC_KEY: ${KV_PATCH_PUBLIC_KEY} does not exist")
  endif()
  set(KV_PATCH_PUBLIC_BLOB "${KV_PATCH_PUBLIC_KEY}")
  set(KV_PATCH_PRIVATE_BLOB "")
  set(KV_PATCH_PUBLIC_PEM "")
else()
  kv_make_key_pair(${KV_PATCH_KEY_DIR} "Making a throw-away key pair for the patcher")
  set(KV_PATCH_PUBLIC_BLOB ${KV_PATCH_KEY_DIR}/public.blob)
  set(KV_PATCH_PRIVATE_BLOB ${KV_PATCH_KEY_DIR}/private.blob)
  set(KV_PATCH_PUBLIC_PEM ${KV_PATCH_KEY_DIR}/public.pem)
endif()
kv_embed_blobs(${KV_PATCH_KEY_DIR}/patchPublicKey.cpp KVSPatch/patchPublicKey.hpp
               "PatchPublicKey=${KV_PATCH_PUBLIC_BLOB}" PUBLIC_KEY PatchPublicKey)

# Where the tools and tests in other folders find the key files: a target
# whose properties they read through generator expressions. KV_PRIVATE_BLOB and
# KV_PUBLIC_PEM are empty when the build was given a key (its private half is
# not ours).
add_custom_target(KVSPatchKey DEPENDS ${KV_PATCH_KEY_DIR}/patchPublicKey.cpp)
set_target_properties(KVSPatchKey PROPERTIES
  KV_PUBLIC_BLOB "${KV_PATCH_PUBLIC_BLOB}"
  KV_PRIVATE_BLOB "${KV_PATCH_PRIVATE_BLOB}"
  KV_PUBLIC_PEM "${KV_PATCH_PUBLIC_PEM}")
