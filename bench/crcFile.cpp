// The file CRC as its own process, so that codec_bench can time it exactly as
// it times cksum: started without a shell, run to the end, its output read.
//   crc_file <file>   prints the CRC-32 as 8 upper-case hexadecimal digits

#include "El/QStream/crc32.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  // As the patcher checksums a file: 1 MB blocks read and added in order.
  constexpr size_t Block = size_t(1) << 20;
  std::unique_ptr<unsigned char[]> block(new unsigned char[Block]);
  CrcCalculator calc;
  calc.Reset();
  ssize_t n;
  while ((n = read(fd, block.get(), Block)) > 0) calc.Add(block.get(), n);
  close(fd);
  if (n < 0) return 1;
  printf("%08X\n", calc.Result());
  return 0;
}
