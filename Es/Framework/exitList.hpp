#pragma once
// Globals whose end joins the runtime's exit list when a call says so, not
// when their file's initialisers run. The programs' start-up makes these calls
// in its fixed order, so that the exit list runs in the reverse of it.

// A function-local static of this type puts its function on the exit list the
// first time control passes it (thread-safe, once).
class ExitAction
{
public:
  constexpr explicit ExitAction(void (*action)()) : _action(action) {}
  ~ExitAction() { _action(); }
  ExitAction(const ExitAction&) = delete;
  ExitAction& operator=(const ExitAction&) = delete;

private:
  void (*_action)();
};

// Constant-initialised storage that no initialiser destroys: the object is
// usable from load (a hook pointer may point at it), and it is destroyed only
// by JoinExitList's action, or never.
template <class T>
union LoadTimeObject
{
  constexpr LoadTimeObject() : object() {}
  template <class... Args>
  constexpr explicit LoadTimeObject(Args... args) : object(args...) {}
  ~LoadTimeObject() {}
  LoadTimeObject(const LoadTimeObject&) = delete;
  LoadTimeObject& operator=(const LoadTimeObject&) = delete;

  void Destroy() { object.~T(); }

  T object;
};

// Puts the destruction of the load-time object Global on the exit list at the
// first call; later calls do nothing.
template <auto& Global>
void JoinExitList()
{
  static constinit ExitAction end{[] { Global.Destroy(); }};
}
