// Host tool: writes the progress window's animation, an uncompressed 8-bit AVI
// (the form the animation control plays without a codec): a lit square that
// walks along a row of grey ones.
//   makeClip OUTPUT.avi

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int Width = 96;
constexpr int Height = 16;
constexpr int Frames = 8;
constexpr int FrameBytes = Width * Height; // rows of 96 bytes are already 4-byte aligned
constexpr int MicrosecondsPerFrame = 125000;

class Writer
{
public:
  void U8(uint8_t v) { _data.push_back(v); }
  void U16(uint16_t v)
  {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(uint32_t v)
  {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void FourCC(const char* code)
  {
    for (int i = 0; i < 4; ++i) U8((uint8_t)code[i]);
  }
  size_t Size() const { return _data.size(); }
  // Starts a chunk (or a list, when form is given) and returns where its size goes.
  size_t Begin(const char* id, const char* form = nullptr)
  {
    FourCC(id);
    size_t at = Size();
    U32(0);
    if (form) FourCC(form);
    return at;
  }
  void End(size_t at)
  {
    if (Size() % 2) U8(0);
    uint32_t size = (uint32_t)(Size() - at - 4);
    for (int i = 0; i < 4; ++i) _data[at + i] = (uint8_t)(size >> (8 * i));
  }
  const std::vector<uint8_t>& Data() const { return _data; }

private:
  std::vector<uint8_t> _data;
};

// Palette: 0 background (the transparent colour: the first pixel), 1 grey, 2 blue.
void Frame(std::vector<uint8_t>& pixels, int lit)
{
  pixels.assign(FrameBytes, 0);
  const int cell = Width / Frames;
  for (int square = 0; square < Frames; ++square)
  {
    for (int y = 3; y < Height - 3; ++y)
    {
      for (int x = 2; x < cell - 2; ++x) pixels[y * Width + square * cell + x] = square == lit ? 2 : 1;
    }
  }
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: makeClip OUTPUT.avi\n");
    return 2;
  }
  Writer w;
  size_t riff = w.Begin("RIFF", "AVI ");

  size_t hdrl = w.Begin("LIST", "hdrl");
  size_t avih = w.Begin("avih");
  w.U32(MicrosecondsPerFrame);
  w.U32(FrameBytes * (1000000 / MicrosecondsPerFrame)); // max bytes per second
  w.U32(0);                                              // padding granularity
  w.U32(0x10);                                           // AVIF_HASINDEX
  w.U32(Frames);                                         // total frames
  w.U32(0);                                              // initial frames
  w.U32(1);                                              // streams
  w.U32(FrameBytes);                                     // suggested buffer size
  w.U32(Width);
  w.U32(Height);
  for (int i = 0; i < 4; ++i) w.U32(0);
  w.End(avih);

  size_t strl = w.Begin("LIST", "strl");
  size_t strh = w.Begin("strh");
  w.FourCC("vids");
  w.FourCC("DIB ");
  w.U32(0);                         // flags
  w.U16(0);                         // priority
  w.U16(0);                         // language
  w.U32(0);                         // initial frames
  w.U32(1);                         // scale
  w.U32(1000000 / MicrosecondsPerFrame); // rate: frames per second
  w.U32(0);                         // start
  w.U32(Frames);                    // length
  w.U32(FrameBytes);                // suggested buffer size
  w.U32(0xFFFFFFFF);                // quality
  w.U32(0);                         // sample size
  w.U16(0);
  w.U16(0);
  w.U16(Width);
  w.U16(Height);
  w.End(strh);

  size_t strf = w.Begin("strf");
  w.U32(40); // BITMAPINFOHEADER
  w.U32(Width);
  w.U32(Height);
  w.U16(1);  // planes
  w.U16(8);  // bits per pixel
  w.U32(0);  // BI_RGB
  w.U32(FrameBytes);
  w.U32(0);
  w.U32(0);
  w.U32(256); // colours used
  w.U32(0);
  const uint8_t palette[3][3] = {{0xFF, 0xFF, 0xFF}, {0xC0, 0xC0, 0xC0}, {0xC0, 0x50, 0x10}}; // blue, green, red
  for (int i = 0; i < 256; ++i)
  {
    const uint8_t* c = i < 3 ? palette[i] : palette[0];
    w.U8(c[0]);
    w.U8(c[1]);
    w.U8(c[2]);
    w.U8(0);
  }
  w.End(strf);
  w.End(strl);
  w.End(hdrl);

  size_t movi = w.Begin("LIST", "movi");
  size_t moviCode = movi + 4; // index offsets count from the list's "movi" code
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> pixels;
  for (int frame = 0; frame < Frames; ++frame)
  {
    offsets.push_back((uint32_t)(w.Size() - moviCode));
    size_t chunk = w.Begin("00db");
    Frame(pixels, frame);
    for (uint8_t p : pixels) w.U8(p);
    w.End(chunk);
  }
  w.End(movi);

  size_t idx1 = w.Begin("idx1");
  for (uint32_t offset : offsets)
  {
    w.FourCC("00db");
    w.U32(0x10); // AVIIF_KEYFRAME
    w.U32(offset);
    w.U32(FrameBytes);
  }
  w.End(idx1);
  w.End(riff);

  FILE* f = fopen(argv[1], "wb");
  if (!f)
  {
    perror(argv[1]);
    return 1;
  }
  const std::vector<uint8_t>& data = w.Data();
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = fclose(f) == 0 && ok;
  return ok ? 0 : 1;
}
