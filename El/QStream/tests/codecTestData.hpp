#pragma once
// Test data for the codec tests: reproducible contents and an input stream
// that serves its bytes in pages of a chosen size.

#include "El/QStream/qstream.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

enum class Content
{
  Mixed,  // words, runs and noise, like game data
  Random, // incompressible
  Zeros,  // one long run
};

inline const char* ContentName(Content c)
{
  switch (c)
  {
  case Content::Mixed: return "Mixed";
  case Content::Random: return "Random";
  case Content::Zeros: return "Zeros";
  }
  return "?";
}

inline Bytes MakeContent(Content kind, size_t n, uint32_t seed)
{
  Bytes v;
  v.reserve(n + 64);
  std::mt19937 rng(seed);
  static const char* const words[] = {"class CfgVehicles\n{\n", "  scope = 2;\n", "displayName = \"Truck\";\n",
                                      "};\n", "model = \"\\data\\truck.p3d\";\n", " 0.5, 1.25, -3\n"};
  switch (kind)
  {
  case Content::Zeros: v.assign(n, 0); break;
  case Content::Random:
    while (v.size() < n) v.push_back(uint8_t(rng()));
    break;
  case Content::Mixed:
    while (v.size() < n)
    {
      switch (rng() % 4)
      {
      case 0:
        for (unsigned i = rng() % 48; i > 0; --i) v.push_back(uint8_t(rng()));
        break;
      case 1: v.insert(v.end(), rng() % 200, uint8_t(rng())); break;
      default:
        const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        v.insert(v.end(), w, w + strlen(w));
        break;
      }
    }
    break;
  }
  v.resize(n);
  return v;
}

// Copies of the data in pages of pageSize bytes, each a block of its own,
// so that a reader sees every page boundary.
class PagedBuffer : public FileBufferMemory
{
public:
  PagedBuffer(const Bytes& data, size_t pageSize) : FileBufferMemory(int(data.size())), _pageSize(pageSize)
  {
    if (!data.empty()) memcpy(GetData(), data.data(), data.size());
  }

  QIStreamPage ReadPage(FileRequestRef&, QIStreamPage& current, QFileSize position) override
  {
    current.Free();
    QFileSize size = GetSize();
    if (position >= size) return QIStreamPage::Empty(int64_t(position));
    size_t n = size_t(std::min<QFileSize>(size - position, _pageSize));
    QIStreamPage page;
    page.buffer = new QIStreamBuffer(n);
    page.start = int64_t(position);
    page.length = n;
    memcpy(page.buffer->Data(), FileBufferMemory::GetData() + position, n);
    return page;
  }

private:
  size_t _pageSize;
};

// An input stream over data; pageSize 0 gives one memory page.
class TestInput
{
public:
  TestInput(const Bytes& data, size_t pageSize) : _data(data)
  {
    if (pageSize == 0)
    {
      auto* memory = new QIStrStream(_data.data(), _data.size());
      _stream = memory;
    }
    else
    {
      auto* source = new QIStreamDataSource();
      source->Attach(new PagedBuffer(_data, pageSize));
      _stream = source;
    }
  }
  ~TestInput() { delete _stream; }
  TestInput(const TestInput&) = delete;
  TestInput& operator=(const TestInput&) = delete;

  QIStream& Stream() { return *_stream; }

private:
  Bytes _data;
  QIStream* _stream = nullptr;
};

// The written bytes of a memory output stream.
inline Bytes WrittenBytes(QOStrStream& out)
{
  QIStrStream in;
  in.InitFromOStream(out);
  Bytes v(size_t(in.GetSize()));
  if (!v.empty()) in.Read(v.data(), v.size());
  return v;
}
