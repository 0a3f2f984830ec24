// CSV string tables: any text loads without a fault, and loading it again
// gives the same items and texts.

#include "El/QStream/qstream.hpp"
#include "El/Stringtable/stringtable.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <cstdlib>
#include <cstring>

namespace
{
void Load(const char* table, const uint8_t* data, size_t size)
{
  QIStrStream in(data, size);
  LoadStringtableFromStream(table, in, 0, true, false);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  QuietAppFrame frame;
  // The first byte picks the language, so that every column is read.
  const char* const languages[] = {"en", "de", "cz", ""};
  GLanguage = languages[size > 0 ? data[0] % 4 : 0];
  Load("first", data, size);
  Load("second", data, size);
  const Stringtable* first = FindStringtable("first");
  const Stringtable* second = FindStringtable("second");
  if (!first || !second || first->Count() != second->Count()) abort();
  first->ForEachItem([second](const StringtableItem& item) {
    const StringtableItem* other = second->Find(item.key);
    if (!other || strcmp(other->text, item.text) != 0) abort();
  });
  // Again into the first, cleared: the same count.
  int count = first->Count();
  Load("first", data, size);
  if (FindStringtable("first") != first || first->Count() != count) abort();
  ClearStringtables();
  GLanguage = RString();
  return 0;
}
