#include "El/QStream/ssCompress.hpp"

#include "El/QStream/streamPageReader.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/Profiling/timer.hpp"

#include <cstring>

namespace
{
constexpr int N = LzssWork::RingSize;
constexpr int F = LzssWork::MaxMatch;
constexpr int Threshold = LzssWork::MinMatch - 1;
constexpr int Nil = LzssWork::None;
constexpr int StartIndex = N - F; // 4078: the ring before it holds spaces

const char* const SourcePath = "El\\QStream\\ssCompress";

// --- Encoder ------------------------------------------------------------------

class Encoder
{
public:
  explicit Encoder(LzssWork& work) : _w(work) {}

  void InitTree()
  {
    for (int i = 0; i < LzssWork::NodeCount; ++i)
    {
      _w.parent[i] = Nil;
      _w.left[i] = Nil;
      _w.right[i] = Nil;
    }
  }

  // Inserts the string at r; the longest match found becomes the best match.
  // A full match replaces the old node, which leaves the tree.
  void Insert(int r)
  {
    const uint8_t* key = &_w.ring[r];
    int p = N + 1 + key[0];
    int cmp = 1;
    _w.right[r] = _w.left[r] = Nil;
    _w.matchLength = 0;
    for (;;)
    {
      if (cmp >= 0)
      {
        if (_w.right[p] != Nil) p = _w.right[p];
        else
        {
          _w.right[p] = r;
          _w.parent[r] = p;
          return;
        }
      }
      else
      {
        if (_w.left[p] != Nil) p = _w.left[p];
        else
        {
          _w.left[p] = r;
          _w.parent[r] = p;
          return;
        }
      }
      int i = 1;
      for (; i < F; ++i)
        if ((cmp = key[i] - _w.ring[p + i]) != 0) break;
      if (i > _w.matchLength)
      {
        _w.matchPosition = p;
        if ((_w.matchLength = i) >= F) break;
      }
    }
    _w.parent[r] = _w.parent[p];
    _w.left[r] = _w.left[p];
    _w.right[r] = _w.right[p];
    _w.parent[_w.left[p]] = r;
    _w.parent[_w.right[p]] = r;
    if (_w.right[_w.parent[p]] == p) _w.right[_w.parent[p]] = r;
    else _w.left[_w.parent[p]] = r;
    _w.parent[p] = Nil;
  }

  void Delete(int p)
  {
    if (_w.parent[p] == Nil) return;
    int q;
    if (_w.right[p] == Nil) q = _w.left[p];
    else if (_w.left[p] == Nil) q = _w.right[p];
    else
    {
      q = _w.left[p];
      if (_w.right[q] != Nil)
      {
        do
          q = _w.right[q];
        while (_w.right[q] != Nil);
        _w.right[_w.parent[q]] = _w.left[q];
        _w.parent[_w.left[q]] = _w.parent[q];
        _w.left[q] = _w.left[p];
        _w.parent[_w.left[p]] = q;
      }
      _w.right[q] = _w.right[p];
      _w.parent[_w.right[p]] = q;
    }
    _w.parent[q] = _w.parent[p];
    if (_w.right[_w.parent[p]] == p) _w.right[_w.parent[p]] = q;
    else _w.left[_w.parent[p]] = q;
    _w.parent[p] = Nil;
  }

private:
  LzssWork& _w;
};

class EncoderInput
{
public:
  explicit EncoderInput(QIStream& stream) : _reader(stream), _ip(_reader.Begin()), _end(_reader.End()) {}
  ~EncoderInput() { _reader.Sync(_ip); }

  // -1 at the end of the input.
  int Get()
  {
    if (_ip == _end && !_reader.Refill(_ip, _end)) return -1;
    return *_ip++;
  }

private:
  StreamPageReader _reader;
  const uint8_t* _ip;
  const uint8_t* _end;
};

QFileSize EncodeStream(LzssWork& w, QOStream& output, QIStream& input)
{
  EncoderInput in(input);
  int c = in.Get();
  if (c < 0) return output.TellP();

  Encoder tree(w);
  tree.InitTree();
  // The ring's start and its mirror read as spaces; the rest is defined too,
  // so the coded bytes never depend on earlier contents of the work object.
  memset(w.ring, ' ', sizeof(w.ring));
  uint32_t sum = 0;
  int s = 0;
  int r = StartIndex;

  int len = 0;
  for (; len < F && c >= 0; ++len)
  {
    w.ring[r + len] = uint8_t(c);
    sum += uint32_t(c);
    if (len + 1 < F) c = in.Get();
  }
  for (int i = 1; i <= F; ++i) tree.Insert(r - i);
  tree.Insert(r);

  uint8_t code[17];
  code[0] = 0;
  int codeLength = 1;
  unsigned mask = 1;
  do
  {
    if (w.matchLength > len) w.matchLength = len;
    if (w.matchLength <= Threshold)
    {
      w.matchLength = 1;
      code[0] |= uint8_t(mask);
      code[codeLength++] = w.ring[r];
    }
    else
    {
      int d = (r - w.matchPosition) & (N - 1);
      code[codeLength++] = uint8_t(d);
      code[codeLength++] = uint8_t(((d >> 4) & 0xF0) | (w.matchLength - (Threshold + 1)));
    }
    if ((mask <<= 1) == 0x100)
    {
      output.Write(code, size_t(codeLength));
      code[0] = 0;
      codeLength = 1;
      mask = 1;
    }
    int lastMatchLength = w.matchLength;
    int i = 0;
    for (; i < lastMatchLength && (c = in.Get()) >= 0; ++i)
    {
      tree.Delete(s);
      w.ring[s] = uint8_t(c);
      if (s < F - 1) w.ring[s + N] = uint8_t(c);
      sum += uint32_t(c);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      tree.Insert(r);
    }
    while (i++ < lastMatchLength)
    {
      tree.Delete(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) tree.Insert(r);
    }
  } while (len > 0);

  if (codeLength > 1) output.Write(code, size_t(codeLength));
  uint8_t tail[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)};
  return output.Write(tail, 4);
}

// --- Decoders -----------------------------------------------------------------

// Lines of each decoder's checks, as its reports give them.
struct FaultLines
{
  int flagRead, literalRead, pairRead, overflow, endOfStream, checksum;
};

constexpr FaultLines MemoryLines{30, 38, 55, 68, 89, 94};
constexpr FaultLines StreamLines{118, 126, 143, 156, 176, 181};
constexpr FaultLines ToStreamLines{206, 214, 231, 244, 264, 269};
constexpr FaultLines SkipLines{293, 301, 318, 331, 338, 343};

bool Fault(int line, const char* message)
{
  ReportInternalFault(SourcePath, line, message);
  return false;
}

// A pair reaching into the ring's 18 bytes that no byte was ever written to
// (the ones after the spaces) would copy whatever the work area held.
constexpr int PrefilledBehind = StartIndex;

// Sum of the bytes, 8 at a time: the even and odd bytes add up in 16-bit
// lanes, emptied before they can overflow.
inline uint32_t SumBytes(const uint8_t* p, size_t n)
{
  constexpr uint64_t Lanes = 0x00FF00FF00FF00FFull;
  uint32_t sum = 0;
  size_t i = 0;
  while (n - i >= 8)
  {
    uint64_t acc = 0;
    size_t stop = n - i >= 8 * 128 ? i + 8 * 128 : i + (n - i) / 8 * 8;
    for (; i < stop; i += 8)
    {
      uint64_t v;
      memcpy(&v, p + i, 8);
      acc += (v & Lanes) + ((v >> 8) & Lanes);
    }
    acc = (acc & 0x0000FFFF0000FFFFull) + ((acc >> 16) & 0x0000FFFF0000FFFFull);
    sum += uint32_t(acc) + uint32_t(acc >> 32);
  }
  for (; i < n; ++i) sum += p[i];
  return sum;
}

// Sources: the unread bytes [ip, end), Refill at the end of a page, then the
// 32-bit sum.
class MemorySource
{
public:
  MemorySource(const void* data, size_t size)
    : _begin(static_cast<const uint8_t*>(data)), _end(_begin + (data ? size : 0))
  {
  }
  const uint8_t* Begin() const { return _begin; }
  const uint8_t* End() const { return _end; }
  bool Refill(const uint8_t*&, const uint8_t*&) { return false; }
  bool ReadSum(const uint8_t* ip, uint32_t& sum)
  {
    if (_end - ip < 4) return false;
    sum = uint32_t(ip[0]) | uint32_t(ip[1]) << 8 | uint32_t(ip[2]) << 16 | uint32_t(ip[3]) << 24;
    return true;
  }
  void Sync(const uint8_t*) {}

private:
  const uint8_t* _begin;
  const uint8_t* _end;
};

class StreamSource
{
public:
  explicit StreamSource(QIStream& stream) : _reader(stream) {}
  const uint8_t* Begin() const { return _reader.Begin(); }
  const uint8_t* End() const { return _reader.End(); }
  bool Refill(const uint8_t*& ip, const uint8_t*& end) { return _reader.Refill(ip, end); }
  bool ReadSum(const uint8_t* ip, uint32_t& sum)
  {
    _reader.Sync(ip);
    QIStream& stream = _reader.Stream();
    QFileSize before = stream.TellG();
    int32_t value = 0;
    stream.ReadInt32(value);
    sum = uint32_t(value);
    // The position alone: a fail flag may be left from an earlier read.
    return stream.TellG() == before + 4;
  }
  void Sync(const uint8_t* ip) { _reader.Sync(ip); }

private:
  StreamPageReader _reader;
};

inline void Move8(uint8_t* to, const uint8_t* from)
{
  uint64_t v;
  memcpy(&v, from, 8);
  memcpy(to, &v, 8);
}

// Copies length (3..18) bytes from distance back, the copy overlapping its
// own output. With room (bytes writable from op) of 32 or more it moves
// whole chunks, whose extra bytes later items overwrite.
inline void CopyBehind(uint8_t* op, size_t distance, size_t length, size_t room)
{
  const uint8_t* m = op - distance;
  if (room < 32)
  {
    for (size_t k = 0; k < length; ++k) op[k] = m[k];
  }
  else if (distance >= 16)
  {
    memcpy(op, m, 16);
    memcpy(op + 16, m + 16, 16);
  }
  else
  {
    // Each move keeps only the bytes it read from the written part, which
    // doubles the pattern behind op until whole chunks can follow.
    ptrdiff_t left = ptrdiff_t(length);
    while (op - m < 8)
    {
      Move8(op, m);
      left -= op - m;
      op += op - m;
    }
    for (; left > 0; left -= 8, op += 8, m += 8) Move8(op, m);
  }
}

// Sinks. A memory block is its own history: bytes before its start are the
// ring's spaces.
class BlockSink
{
public:
  static constexpr bool Direct = true;

  BlockSink(void* block, int n) : _base(static_cast<uint8_t*>(block)), _op(_base), _end(_base + n) {}

  void Literal(uint8_t c) { *_op++ = c; }

  // length <= the bytes left in the block; distance 1..4096, at most
  // produced + 4078.
  void Copy(size_t distance, size_t length)
  {
    size_t produced = size_t(_op - _base);
    if (produced >= distance) CopyBehind(_op, distance, length, size_t(_end - _op));
    else
    {
      for (size_t k = 0; k < length; ++k)
      {
        size_t at = produced + k;
        _op[k] = at >= distance ? _base[at - distance] : uint8_t(' ');
      }
    }
    _op += length;
  }

  size_t Produced() const { return size_t(_op - _base); }
  uint8_t* Cursor() const { return _op; }
  void SetCursor(uint8_t* op) { _op = op; }
  uint32_t Sum() const { return SumBytes(_base, size_t(_op - _base)); }

private:
  uint8_t* _base;
  uint8_t* _op;
  uint8_t* _end;
};

// The ring itself as history; Emit takes every produced byte.
template <class Emit>
class RingSink
{
public:
  static constexpr bool Direct = false;

  RingSink(LzssWork& work, Emit emit) : _ring(work.ring), _emit(emit) { memset(_ring, ' ', StartIndex); }

  void Literal(uint8_t c) { Put(c); }

  void Copy(size_t distance, size_t length)
  {
    for (size_t k = 0; k < length; ++k) Put(_ring[(_w - distance) & (N - 1)]);
  }

  uint32_t Sum() const { return _sum; }

private:
  void Put(uint8_t c)
  {
    _ring[_w] = c;
    _w = (_w + 1) & (N - 1);
    _sum += c;
    _emit(c);
  }

  uint8_t* _ring;
  Emit _emit;
  size_t _w = StartIndex;
  uint32_t _sum = 0;
};

// The one decoding loop of every decoder. Without testOverflow a pair may
// run past n (the skipping decoder): its bytes still count, then the sum
// follows.
template <class Source, class Sink>
bool DecodeCore(Source& source, Sink& sink, int n, const FaultLines& lines, bool testOverflow)
{
  const uint8_t* ip = source.Begin();
  const uint8_t* end = source.End();
  int remaining = n;
  unsigned flags = 0;
  bool ok = true;

  while (remaining > 0)
  {
    flags >>= 1;
    if ((flags & 0x100) == 0)
    {
      if constexpr (Sink::Direct)
      {
        // A whole group that can neither run out of input, nor past the
        // block (8 x 18 bytes and a chunk), nor reach before its start:
        // items without their checks.
        if (end - ip >= 17 && remaining >= 8 * F + 32 && sink.Produced() >= size_t(N))
        {
          uint8_t* op = sink.Cursor();
          uint8_t* const groupStart = op;
          unsigned group = *ip++;
          for (int k = 0; k < 8; ++k, group >>= 1)
          {
            if (group & 1)
            {
              *op++ = *ip++;
              continue;
            }
            unsigned b0 = ip[0], b1 = ip[1];
            ip += 2;
            size_t distance = (((b0 | (b1 & 0xF0) << 4) - 1) & (N - 1)) + 1;
            size_t length = (b1 & 0x0F) + LzssWork::MinMatch;
            CopyBehind(op, distance, length, 32);
            op += length;
          }
          remaining -= int(op - groupStart);
          sink.SetCursor(op);
          flags = 0;
          continue;
        }
      }
      if (ip == end && !source.Refill(ip, end))
      {
        ok = Fault(lines.flagRead, "LZW: stream read failed");
        break;
      }
      flags = *ip++ | 0xFF00u;
    }
    if (flags & 1)
    {
      if (ip == end && !source.Refill(ip, end))
      {
        ok = Fault(lines.literalRead, "LZW: stream read failed");
        break;
      }
      sink.Literal(*ip++);
      --remaining;
      continue;
    }

    unsigned b0, b1;
    if (ip == end && !source.Refill(ip, end))
    {
      ok = Fault(lines.pairRead, "LZW: stream read failed");
      break;
    }
    b0 = *ip++;
    if (ip == end && !source.Refill(ip, end))
    {
      ok = Fault(lines.pairRead, "LZW: stream read failed");
      break;
    }
    b1 = *ip++;
    unsigned d = b0 | (b1 & 0xF0) << 4;
    int length = int(b1 & 0x0F) + LzssWork::MinMatch;
    if (testOverflow && length > remaining)
    {
      ok = Fault(lines.overflow, "LZW overflow");
      break;
    }
    // Distance 0 is the byte 4096 back: the one the ring is about to replace.
    size_t distance = ((d - 1) & (N - 1)) + 1;
    if (distance > size_t(n - remaining) + PrefilledBehind)
    {
      ok = Fault(lines.overflow, "LZW: reference before start");
      break;
    }
    sink.Copy(distance, size_t(length));
    remaining -= length;
  }

  if (!ok)
  {
    source.Sync(ip);
    return false;
  }
  uint32_t stored = 0;
  if (!source.ReadSum(ip, stored)) return Fault(lines.endOfStream, "LZW: end of stream");
  if (stored != sink.Sum()) return Fault(lines.checksum, "Checksum");
  return true;
}

// One counter per decoder, registered on its first run.
#define LZSS_DECODE_SCOPE()                                                                                    \
  static PerfCounterRef counter(TimingCounterSet(), "ssDec", "other", GetPerfTickScale());                    \
  PerfScope scope(counter, counter.IsEnabled())
} // namespace

QFileSize LzssEncode(QOStream& output, QIStream& input)
{
  LzssWork* work = new LzssWork();
  QFileSize position = EncodeStream(*work, output, input);
  delete work;
  return position;
}

QFileSize LzssEncodeBlock(QOStream& output, const void* data, size_t size)
{
  QIStrStream input(data, size);
  return LzssEncode(output, input);
}

bool LzssDecodeMemory(LzssWork& work, void* destination, int n, const void* source, size_t sourceLength)
{
  (void)work;
  LZSS_DECODE_SCOPE();
  if (n < 1) return true;
  MemorySource in(source, sourceLength);
  BlockSink out(destination, n);
  return DecodeCore(in, out, n, MemoryLines, true);
}

bool LzssDecode(LzssWork& work, void* destination, int n, QIStream& input)
{
  (void)work;
  LZSS_DECODE_SCOPE();
  if (n < 1) return true;
  StreamSource in(input);
  BlockSink out(destination, n);
  return DecodeCore(in, out, n, StreamLines, true);
}

bool LzssDecodeToStream(LzssWork& work, QOStream& output, int n, QIStream& input)
{
  LZSS_DECODE_SCOPE();
  if (n < 1) return true;
  StreamSource in(input);
  auto put = [&output](uint8_t c) { output.Put(char(c)); };
  RingSink<decltype(put)> out(work, put);
  return DecodeCore(in, out, n, ToStreamLines, true);
}

bool LzssSkip(LzssWork& work, int n, QIStream& input)
{
  LZSS_DECODE_SCOPE();
  if (n < 1) return true;
  StreamSource in(input);
  auto drop = [](uint8_t) {};
  RingSink<decltype(drop)> out(work, drop);
  return DecodeCore(in, out, n, SkipLines, false);
}
