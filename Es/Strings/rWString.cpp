/*
 * Keeps zero-terminated UTF-16 text in shared, reference-counted blocks and converts UTF-8 into
 * it. Copying and assigning only change counts; SetBlock references the new block before releasing
 * the old one, so self-assignment keeps the text alive. Utf8ToWide converts into a temporary
 * array, then copies that into a block of exact size.
 */
#include "Es/Strings/rWString.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Memory/memAlloc.hpp"

#include <cstring>

RWString::RWString(const WChar16* text)
{
  if (!text || !*text) return;
  int length = 0;
  while (text[length]) length++;
  Block* block = Block::New(length + 1);
  memcpy(block->Data(), text, size_t(length + 1) * sizeof(WChar16));
  SetBlock(block);
}

RWString::RWString(const RWString& src) : _data(src._data)
{
  if (_data) _data->AddRef();
}

RWString& RWString::operator=(const RWString& src)
{
  SetBlock(src._data);
  return *this;
}

void RWString::Free()
{
  Block* old = _data;
  _data = nullptr;
  if (old) old->Release();
}

void RWString::SetBlock(Block* block)
{
  if (block) block->AddRef();
  Block* old = _data;
  _data = block;
  if (old) old->Release();
}

RWString Utf8ToWide(RString text)
{
  // The -1 makes n count the terminator, so even an empty text needs one unit.
  int n = Platform::MultiByteToWide(Platform::CodePageUtf8, text.CStr(), -1, nullptr, 0);
  if (n <= 0) return RWString();

  // Most texts fit the stack buffer; Resize moves to the heap only beyond it.
  alignas(WChar16) unsigned char buffer[2048];
  AutoArray<WChar16, MemAllocBuffer> units(buffer, int(sizeof buffer));
  units.Realloc(int(sizeof buffer / sizeof(WChar16)));
  units.Resize(n);
  if (units.Size() < n) return RWString(); // out of memory

  if (Platform::MultiByteToWide(Platform::CodePageUtf8, text.CStr(), -1, units.Data(), n) == 0)
    return RWString();
  // The constructor scans for this 0 to find the length.
  units[n - 1] = 0;
  return RWString(units.Data());
}
