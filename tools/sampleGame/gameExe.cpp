// The sample game's executable: it only has to exist, carry its version and
// say which one it is when started.

#include <cstdio>

#define KV_TEXT(x) #x
#define KV_MINOR_TEXT(x) KV_TEXT(x)

int main()
{
  printf("KVS Sample Game 1.0%s\n", KV_MINOR_TEXT(KV_SAMPLE_MINOR));
  return 0;
}
