#pragma once
// Intrusive doubly-linked lists. A listed object derives from a TLinkBidir
// node (the number tells the lists of one object apart); the list head
// reaches the object from its node by the base-class offset.

#include <cstdint>

template <class T, class Link>
class LinkBidirList;

namespace LinkBidirDetail
{
// A refused link: the node is already on a list, or the place is on none of ours.
void ReportRefusedLink(const char* why);
} // namespace LinkBidirDetail

template <int N>
class TLinkBidir
{
public:
  constexpr TLinkBidir() = default;
  // A copy of a listed object is on no list.
  TLinkBidir(const TLinkBidir&) {}
  TLinkBidir& operator=(const TLinkBidir&) { return *this; }
  // A listed object leaves its list when it is destroyed.
  ~TLinkBidir() { Unlink(); }

  bool IsLinked() const { return _next != nullptr; }

private:
  template <class T, class Link>
  friend class LinkBidirList;

  // The node also knows its list's count, so that unlinking itself keeps the
  // list's size right.
  void Unlink()
  {
    if (!_next) return;
    _prev->_next = _next;
    _next->_prev = _prev;
    if (_listCount) --*_listCount;
    _next = nullptr;
    _prev = nullptr;
    _listCount = nullptr;
  }

  TLinkBidir* _next = nullptr;
  TLinkBidir* _prev = nullptr;
  int32_t* _listCount = nullptr;
};

// The head is itself a node: next is the first, prev the last; an empty list's
// head points to itself both ways. Constant-initialised, so a process-wide
// list can be used while other globals are constructed.
template <class T, class Link = TLinkBidir<0>>
class LinkBidirList
{
public:
  constexpr LinkBidirList()
  {
    _head._next = &_head;
    _head._prev = &_head;
  }
  LinkBidirList(const LinkBidirList&) = delete;
  LinkBidirList& operator=(const LinkBidirList&) = delete;
  ~LinkBidirList()
  {
    Clear();
    _head._next = nullptr;
    _head._prev = nullptr;
  }

  // At the end. An item already on a list (this one or another) is refused:
  // reported, and nothing changes.
  void Insert(T* item) { LinkBefore(&_head, item); }
  // Before an item of this list; a null one means at the end. Refused as
  // Insert is, and also when before is not on this list.
  void InsertBefore(T* before, T* item)
  {
    Link* at = before ? NodeOf(before) : &_head;
    if (at != &_head && at->_listCount != &_count)
    {
      LinkBidirDetail::ReportRefusedLink("place not on this list");
      return;
    }
    LinkBefore(at, item);
  }
  // An item on no list is left alone.
  void Delete(T* item) { NodeOf(item)->Unlink(); }

  T* First() const { return ItemOf(_head._next); }
  T* Last() const { return ItemOf(_head._prev); }
  T* Next(const T* item) const { return ItemOf(NodeOf(item)->_next); }
  T* Prev(const T* item) const { return ItemOf(NodeOf(item)->_prev); }
  int Size() const { return _count; }

  // Unlinks every item, the last first; the items themselves stay.
  void Clear()
  {
    while (_head._prev && _head._prev != &_head) _head._prev->Unlink();
  }

private:
  static Link* NodeOf(T* item) { return static_cast<Link*>(item); }
  static const Link* NodeOf(const T* item) { return static_cast<const Link*>(item); }
  T* ItemOf(Link* node) const { return node && node != &_head ? static_cast<T*>(node) : nullptr; }

  void LinkBefore(Link* at, T* item)
  {
    Link* node = NodeOf(item);
    // Relinking would leave the old neighbours pointing at it and the old
    // list's count too high.
    if (node->IsLinked())
    {
      LinkBidirDetail::ReportRefusedLink("item already linked");
      return;
    }
    node->_next = at;
    node->_prev = at->_prev;
    at->_prev->_next = node;
    at->_prev = node;
    node->_listCount = &_count;
    _count++;
  }

  Link _head;
  int32_t _count = 0;
};
