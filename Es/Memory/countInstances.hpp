#pragma once
// Marks a class whose live objects a diagnostic build may count. These bases
// hold nothing and add nothing to the size of a class that derives from them.

template <class T>
class CountInstances
{
};

// The same mark for classes that are also counted under a name of their own.
template <class T>
class CountInstancesEx
{
};
