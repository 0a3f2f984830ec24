#!/usr/bin/env bash
# Builds a patch through the test program, which leaves the patch's
# description and signature in a folder, and checks the signature with openssl.
#   opensslVerify.sh RUN_WINE ROOT TEST_PROGRAM OPENSSL PUBLIC_PEM
set -euo pipefail
runWine=$1
root=$2
program=$3
openssl=$4
pem=$5

dump=$(mktemp -d)
trap 'rm -rf "$dump"' EXIT
KV_PATCH_DUMP="Z:${dump//\//\\}" "$runWine" "$root" "$program" \
  --gtest_filter=PatchBuilderProgram.WritesASignedSelfContainedPatch
# CryptoAPI writes the least significant byte first, openssl the most.
xxd -p -c1 "$dump/VERSION.CFG.SIGN" | tac | xxd -r -p >"$dump/signature"
[ "$(stat -c %s "$dump/signature")" -eq 128 ]
"$openssl" dgst -sha1 -verify "$pem" -signature "$dump/signature" "$dump/VERSION.CFG"
