# Writes a C++ source that holds files as byte arrays, each with its length:
#   cmake -DOUTPUT=file.cpp -DINCLUDE=header.hpp -DBLOBS="Name=path|Name=path"
#         [-DPUBLIC_KEY=Name] -P embedBlobs.cmake
# The source defines `const unsigned char Name[]` and `const int NameLength`,
# declared by the header. PUBLIC_KEY names the blob that must be a CryptoAPI
# PUBLICKEYBLOB of a 1024-bit RSA key, so that no private key is compiled in
# by mistake.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" blobs "${BLOBS}")
set(text "// Made at build time by KVSPatch/embedBlobs.cmake: do not edit.\n#include \"${INCLUDE}\"\n")
foreach(blob IN LISTS blobs)
  string(FIND "${blob}" "=" eq)
  string(SUBSTRING "${blob}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${blob}" ${start} -1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path}: no such file")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")

  if(name STREQUAL "${PUBLIC_KEY}")
    # bType PUBLICKEYBLOB, version 2, then "RSA1" and 1024 bits.
    set(bad FALSE)
    if(NOT size EQUAL 148)
      set(bad TRUE)
    else()
      string(SUBSTRING "${hex}" 0 4 type)
      string(SUBSTRING "${hex}" 8 8 algorithm)
      string(SUBSTRING "${hex}" 16 16 header)
      if(NOT type STREQUAL "0602" OR NOT header STREQUAL "5253413100040000" OR
         NOT (algorithm STREQUAL "00a40000" OR algorithm STREQUAL "00240000"))
        set(bad TRUE)
      endif()
    endif()
    if(bad)
      message(FATAL_ERROR "${path} is not the 148-byte PUBLICKEYBLOB of a 1024-bit RSA key "
                          "(openssl rsa -in key.pem -pubout -outform MSBLOB makes one)")
    endif()
  endif()

  if(size EQUAL 0)
    set(bytes "0")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Twelve bytes a line.
    string(REPEAT "0x..," 12 line)
    string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
  endif()
  string(APPEND text "\nconst unsigned char ${name}[] = {\n  ${bytes}\n};\nconst int ${name}Length = ${size};\n")
endforeach()

file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
