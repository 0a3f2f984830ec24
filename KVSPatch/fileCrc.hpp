#pragma once
// Checksums of game files: CRC-32 of CrcCalculator over a file or a range of
// a stream. Any thread; each call uses only what it is given.

#include "El/QStream/crc32.hpp"
#include "El/QStream/qstream.hpp"

#include <cstdint>

// The finished (inverted) CRC of the whole file; 0 when it cannot be opened,
// as for an empty file. After a read error, the CRC of the blocks read before.
uint32_t FileCrc(const char* path);

// Adds length bytes from start, read in blocks of at most 1 MB through one
// heap buffer, then puts the stream back where it was. False, with the stream
// put back, when it had failed already, the seek failed, the buffer could not
// be had, or a block came back short.
bool CrcOfStreamRange(QIStream& stream, CrcCalculator& calculator, QFileSize start, QFileSize length);

// Adds everything from the current position to the end in blocks of up to
// 4096 bytes (only the bytes read: none of the filler past the end). Returns
// the running register, not inverted.
uint32_t CrcOfStreamRest(QIStream& stream, CrcCalculator& calculator);
