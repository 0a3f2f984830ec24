/*
 * Gives counted objects their defaults; OnUnused deletes, so they must come from new.
 */
#include "Es/Memory/refCount.hpp"

RefCount::~RefCount() = default;

void RefCount::OnUnused() const
{
  delete this;
}

double RefCount::GetMemoryUsed() const
{
  return 0;
}

RefCountSafe::~RefCountSafe() = default;

double RefCountSafe::GetMemoryUsed() const
{
  return 0;
}
