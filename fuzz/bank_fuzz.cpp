// Bank reader: any bytes as a bank load without a crash or a hang, every
// entry reads inside its bounds with memory bounded by the input, and what
// was read writes back into a bank that reads the same.
//
// Input: the bank file itself.

#include "El/QStream/bankWriter.hpp"
#include "El/QStream/qbstream.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Read
{
  std::string name;
  std::string content;
};

std::string Bytes(IFileBuffer* buffer)
{
  std::string bytes(size_t(buffer->GetSize()), '\0');
  size_t got = bytes.empty() ? 0 : buffer->Read(bytes.data(), 0, bytes.size());
  bytes.resize(got);
  return bytes;
}

FileBufferRef Over(const uint8_t* data, size_t size)
{
  auto* buffer = new FileBufferMemory(int(size));
  if (size) memcpy(buffer->GetData(), data, size);
  return FileBufferRef(buffer);
}

void CollectName(const BankEntry* entry, const BankTable*, void* context)
{
  static_cast<std::vector<std::string>*>(context)->push_back(entry->name.CStr());
}

// Every entry, whole and as a window; aborts on a bound broken.
std::vector<Read> ReadAll(QFBank& bank, size_t inputSize)
{
  std::vector<std::string> names;
  bank.ForEachEntry(CollectName, &names);
  std::vector<Read> read;
  for (const std::string& name : names)
  {
    const BankEntry& entry = bank.FindEntry(name.c_str());
    if (entry.name.IsEmpty()) abort();
    uint32_t method = entry.method, unpacked = entry.unpackedSize, stored = entry.storedSize;
    FileBufferRef whole = bank.ReadEntry(name.c_str());
    if (!whole.GetRef()) continue;
    std::string content = Bytes(whole.GetRef());
    if (method == BankMethod::Stored && (content.size() > stored || content.size() > inputSize)) abort();
    if (method == BankMethod::Cprs && content.size() != unpacked) abort();
    FileBufferRef part = bank.ReadEntry(name.c_str(), 1, 7);
    if (!part.GetRef()) abort();
    std::string window = Bytes(part.GetRef());
    if (window != content.substr(content.empty() ? 0 : 1, 7)) abort();
    read.push_back({name, content});
  }
  return read;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (size_t(1) << 22)) return 0;
  QuietAppFrame frame;
  // Nothing from the disk: no loose files, no log.
  GUsePlainFiles = false;
  GLogUsedFiles = false;

  std::vector<Read> read;
  {
    RefPtr<QFBank> bank(new QFBank());
    FileBufferRef buffer = Over(data, size);
    bank->OpenOver(buffer.GetRef());
    if (!bank->LoadHeaders()) return 0;
    for (int i = 1; i < bank->DataEntryCount(); ++i)
      if (bank->DataEntry(i - 1).offset >= bank->DataEntry(i).offset) abort();
    read = ReadAll(*bank, size);
    QFileSize first = 0, end = 0;
    if (bank->GetDataRange(first, end)) bank->NamesInRange(first, first + (end - first) / 2 + 1);
    AutoArray<char> trailer;
    if (bank->ReadTrailer(trailer) && size_t(trailer.Size()) > size) abort();
    frame.Take();
  }

  // Written again, stored and packed, the entries read back the same. Only
  // small entries are packed again: the encoder's cost under coverage would
  // make every run over a large entry slow (lzss_fuzz covers the encoder).
  BankWriter writer;
  std::vector<Read> kept;
  for (size_t i = 0; i < read.size(); ++i)
  {
    const Read& r = read[i];
    bool pack = i % 2 && r.content.size() <= 8192;
    bool added = pack ? writer.AddPacked(r.name.c_str(), r.content.data(), r.content.size())
                      : writer.AddStored(r.name.c_str(), r.content.data(), r.content.size());
    if (added) kept.push_back(r);
  }
  QOStrStream out;
  if (!writer.Write(out)) abort();
  QIStrStream in;
  in.InitFromOStream(out);
  std::string bytes(size_t(in.GetSize()), '\0');
  if (!bytes.empty()) in.Read(bytes.data(), bytes.size());

  RefPtr<QFBank> again(new QFBank());
  FileBufferRef buffer = Over(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  again->OpenOver(buffer.GetRef());
  if (!again->LoadHeaders()) abort();
  for (const Read& r : kept)
  {
    FileBufferRef content = again->ReadEntry(r.name.c_str());
    if (!content.GetRef() || Bytes(content.GetRef()) != r.content) abort();
  }
  if (!frame.Take().empty()) abort();
  return 0;
}
