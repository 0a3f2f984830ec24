/*
 * Runs the LZO1X core over the pages of an input stream, with the read position held in local
 * pointers meanwhile.
 */
#include "El/QStream/lzoDecode.hpp"

#include "El/QStream/lzoCore.hpp"
#include "El/QStream/streamPageReader.hpp"

static_assert(LzoInputOverrun == LzoCore::InputOverrun && LzoOutputOverrun == LzoCore::OutputOverrun &&
              LzoLookbehindOverrun == LzoCore::LookbehindOverrun);

int LzoDecodeStream(QIStream& input, void* output, size_t capacity, size_t& produced, void* work)
{
  (void)work;
  StreamPageReader reader(input);
  const uint8_t* ip = reader.Begin();
  const uint8_t* end = reader.End();
  int result = LzoCore::Decode(reader, ip, end, static_cast<uint8_t*>(output), capacity, produced);
  // Also after a failed decode: the stream has to take over the position ip reached.
  reader.Sync(ip);
  return result;
}
