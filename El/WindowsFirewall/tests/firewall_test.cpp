/*
 * Tests the firewall operations at three levels. The Profile tests pass a fake profile directly to
 * the functions; Adding and Operations register fake COM classes, so that CoCreateInstance inside
 * the tested code reaches the fakes; the last tests register nothing and use the firewall objects
 * Wine supplies. The fakes count references, record the calls on the list and can be told to fail
 * at chosen steps, while CaptureAppFrame collects the messages to compare. Tests that need COM run
 * on a new thread, where the order is initialise, register, run, revoke, uninitialise.
 */
#include "El/WindowsFirewall/firewall.hpp"

#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <netfw.h>
#include <oleauto.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// --- Fakes for the answers Wine's firewall objects do not give ---------------------------

template <class I>
class Fake : public I
{
public:
  // Answers to IUnknown, IDispatch and the one interface the fake stands for.
  // Factory::CreateInstance depends on it to give out the interface the tested code asks for.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
  {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(I))
    {
      *out = static_cast<I*>(this);
      // The pointer handed out carries a reference of its own, which the receiver releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++_refs; }
  ULONG STDMETHODCALLTYPE Release() override
  {
    // The count is copied first, because _refs no longer exists once the object has deleted
    // itself.
    ULONG n = --_refs;
    if (n == 0) delete this;
    return n;
  }
  // The tested code calls the interfaces directly through their methods, so the four IDispatch
  // methods have nothing to do.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
  {
    return E_NOTIMPL;
  }

  // Lets a test see whether the references taken by an operation have been given back.
  ULONG References() const { return _refs; }

protected:
  // Virtual, so that "delete this" in Release runs the derived destructor too, such as the one in
  // FakeApps that lets go of its entries.
  virtual ~Fake() = default;

private:
  // The first reference belongs to whoever calls new, and one Release by that owner gives it up.
  ULONG _refs = 1;
};

// Gives out an object its owner keeps: the added reference is the receiver's, the owner's stays.
// Callers name T themselves, since a FakeApp* and an INetFwAuthorizedApplication** would not
// deduce the same type.
template <class T>
HRESULT Hand(T* object, T** out)
{
  object->AddRef();
  *out = object;
  return S_OK;
}

// Serves both as an entry in the fake list and as the new object that WindowsFirewallAddApp fills
// in. The two result fields make a single step fail.
class FakeApp : public Fake<INetFwAuthorizedApplication>
{
public:
  // Returns a fresh BSTR that the caller must free, as FakeApps::Add does.
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* out) override
  {
    *out = SysAllocString(name.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override
  {
    name = value;
    return putNameResult;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* out) override
  {
    *out = SysAllocString(image.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR value) override
  {
    image = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
  // The value is written even when enabledResult is a failure. A caller that ignored the HRESULT
  // would then read "enabled", which FailedQueriesAreLoggedAndReturned would notice.
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* out) override
  {
    *out = enabled ? VARIANT_TRUE : VARIANT_FALSE;
    return enabledResult;
  }
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL value) override
  {
    enabled = value != VARIANT_FALSE;
    return S_OK;
  }

  std::wstring name;
  std::wstring image;
  bool enabled = true;
  HRESULT enabledResult = S_OK;
  HRESULT putNameResult = S_OK;
};

// This is 0x80070002, the code that shows up in the log text of the Operations test for a missing
// program.
const HRESULT NotListed = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Keeps the prepared entries and what was added apart: Add writes a text to added and leaves
// listed unchanged, so a program just added is still not found by Item.
class FakeApps : public Fake<INetFwAuthorizedApplications>
{
public:
  ~FakeApps() override
  {
    // The map holds one reference to each entry.
    for (auto& entry : listed) entry.second->Release();
  }

  void List(const std::wstring& path, bool enabled)
  {
    // The reference from new passes to the map, so no AddRef is needed.
    auto* app = new FakeApp;
    app->image = path;
    app->enabled = enabled;
    listed[path] = app;
  }

  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override
  {
    *count = LONG(listed.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) override
  {
    // Noted before the result is chosen, so a failing Add appears in calls as well.
    calls.push_back("Add");
    if (FAILED(addResult)) return addResult;
    BSTR image = nullptr;
    BSTR name = nullptr;
    // Reads the entry back through its interface, as a real list would have to, so the test sees
    // what was set before the call.
    app->get_ProcessImageFileName(&image);
    app->get_Name(&name);
    // One text for each entry, image and name joined by a bar, as in "C:\new.exe|New". A null BSTR
    // becomes an empty part.
    added.push_back(std::wstring(image ? image : L"") + L"|" + (name ? name : L""));
    SysFreeString(image);
    SysFreeString(name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Remove(BSTR image) override
  {
    calls.push_back("Remove");
    // The path must match exactly, including upper and lower case.
    auto it = listed.find(image);
    if (it == listed.end()) return NotListed;
    // Release comes before erase, because erasing the entry makes the iterator unusable.
    it->second->Release();
    listed.erase(it);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(BSTR image, INetFwAuthorizedApplication** app) override
  {
    calls.push_back("Item");
    *app = nullptr;
    auto it = listed.find(image);
    if (it == listed.end()) return NotListed;
    // The caller gets its own reference, so the entry stays alive for it even if it is removed
    // from the list meanwhile.
    return Hand<INetFwAuthorizedApplication>(it->second, app);
  }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }

  std::map<std::wstring, FakeApp*> listed;
  std::vector<std::string> calls;
  std::vector<std::wstring> added;
  HRESULT addResult = S_OK;
};

class FakeProfile : public Fake<INetFwProfile>
{
public:
  // The profile owns the list's first reference and gives it up in the destructor.
  FakeProfile() : apps(new FakeApps) {}
  ~FakeProfile() override { apps->Release(); }

  HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL*) override
  {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL) override
  {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Services(INetFwServices**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(INetFwAuthorizedApplications** out) override
  {
    *out = nullptr;
    // With appsResult set to a failure, the operations stop before they reach the list; out is
    // already null then.
    if (FAILED(appsResult)) return appsResult;
    return Hand<INetFwAuthorizedApplications>(apps, out);
  }

  FakeApps* apps;
  HRESULT appsResult = S_OK;
};

class FakePolicy : public Fake<INetFwPolicy>
{
public:
  // Takes its own reference, so the profile outlives the policy whichever of the two is released
  // first by others.
  explicit FakePolicy(FakeProfile* profile) : _profile(profile) { _profile->AddRef(); }
  ~FakePolicy() override { _profile->Release(); }

  HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** out) override
  {
    return Hand<INetFwProfile>(_profile, out);
  }
  HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE, INetFwProfile**) override { return E_NOTIMPL; }

private:
  FakeProfile* _profile;
};

// The start of the chain that WindowsFirewallInitialize walks: manager, policy, profile. All of it
// leads to the one profile the test holds, so the test can inspect the effects afterwards.
class FakeManager : public Fake<INetFwMgr>
{
public:
  explicit FakeManager(FakeProfile* profile) : _profile(profile) { _profile->AddRef(); }
  ~FakeManager() override { _profile->Release(); }

  // The new policy goes out with the reference from new, so Hand is not used here; a further
  // AddRef would leak it.
  HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** out) override
  {
    *out = nullptr;
    if (FAILED(policyResult)) return policyResult;
    *out = new FakePolicy(_profile);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RestoreDefaults() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL, VARIANT*,
                                          VARIANT*) override
  {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*, VARIANT*) override
  {
    return E_NOTIMPL;
  }

  HRESULT policyResult = S_OK;

private:
  FakeProfile* _profile;
};

// Makes the objects CoCreateInstance hands out for one class.
class Factory : public IClassFactory
{
public:
  // The function must return a new object with one reference, which CreateInstance then gives up.
  explicit Factory(std::function<IUnknown*()> make) : _make(std::move(make)) {}
  virtual ~Factory() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
  {
    if (riid == IID_IUnknown || riid == IID_IClassFactory)
    {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++_refs; }
  ULONG STDMETHODCALLTYPE Release() override
  {
    ULONG n = --_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override
  {
    *out = nullptr;
    // The fakes cannot be part of an outer object, so aggregation is refused with the standard
    // code.
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* object = _make();
    // QueryInterface adds the caller's reference and the Release after it drops the maker's. On
    // success one remains; if the interface is refused, none does and the object is deleted.
    HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
  std::function<IUnknown*()> _make;
  ULONG _refs = 1;
};

// Registers fake classes in the calling thread's apartment for its scope.
class Registration
{
public:
  // Must run on a thread where COM is initialised. The outcome is kept in result, since a
  // constructor has no return value; the fixtures assert it before they run the body.
  Registration(REFCLSID clsid, std::function<IUnknown*()> make)
  {
    auto* factory = new Factory(std::move(make));
    result = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &_cookie);
    // COM holds its own reference to a registered factory, so ours can go. If the registration
    // failed, this is the last one and the factory is deleted.
    factory->Release();
  }
  ~Registration()
  {
    // The cookie has a meaning only after a successful registration.
    if (SUCCEEDED(result)) CoRevokeClassObject(_cookie);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  HRESULT result;

private:
  DWORD _cookie = 0;
};

// Runs the test's body on a thread of its own, so that its COM state is
// fresh.
void OnNewThread(const std::function<void()>& body)
{
  std::thread thread(body);
  // Waiting here keeps the locals and fixture members captured by reference alive while the body
  // uses them, and lets the test read the results without a lock.
  thread.join();
}

const wchar_t Game[] = L"C:\\Games\\game.exe";

// --- The profile operations over a fake profile --------------------------------------------

class Profile : public testing::Test
{
protected:
  // The fixture owns one reference, so the profile and its list can still be examined after the
  // operations have released theirs.
  Profile() : profile(new FakeProfile) {}
  ~Profile() override { profile->Release(); }

  FakeProfile* profile;
  CaptureAppFrame frame;
};

TEST_F(Profile, EnabledDisabledAndNotListed)
{
  profile->apps->List(L"C:\\on.exe", true);
  profile->apps->List(L"C:\\off.exe", false);
  bool enabled = false;
  EXPECT_EQ(WindowsFirewallAppIsEnabled(profile, L"C:\\on.exe", &enabled), S_OK);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(WindowsFirewallAppIsEnabled(profile, L"C:\\off.exe", &enabled), S_OK);
  EXPECT_FALSE(enabled);
  // Set to true again, so that the false below must have been written by the call and is not left
  // over from the program before.
  enabled = true;
  EXPECT_EQ(WindowsFirewallAppIsEnabled(profile, L"C:\\none.exe", &enabled), S_OK);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            (Texts{"Authorized application C:\\on.exe is enabled in the firewall.\n",
                   "Authorized application C:\\off.exe is disabled in the firewall.\n",
                   "Authorized application C:\\none.exe is disabled in the firewall.\n"}));
}

TEST_F(Profile, PathIsLoggedAsUtf8)
{
  bool enabled = true;
  // U+00DC becomes the bytes C3 9C and U+20AC becomes E2 82 AC. The expected literal is split
  // after \x9c because the "be" of "ber" would otherwise be read as more hex digits.
  EXPECT_EQ(WindowsFirewallAppIsEnabled(profile, L"C:\\Spiele\\\u00dcber\u20ac.exe", &enabled), S_OK);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            Texts{"Authorized application C:\\Spiele\\\xc3\x9c" "ber\xe2\x82\xac.exe is disabled in the firewall.\n"});
}

TEST_F(Profile, FailedQueriesAreLoggedAndReturned)
{
  profile->apps->List(Game, true);
  // The entry itself is enabled, so a false answer below shows that the failed query wins over the
  // value delivered with it.
  profile->apps->listed[Game]->enabledResult = E_ACCESSDENIED;
  bool enabled = true;
  EXPECT_EQ(WindowsFirewallAppIsEnabled(profile, Game, &enabled), E_ACCESSDENIED);
  EXPECT_FALSE(enabled);
  // From here on the list cannot be fetched at all, which makes each of the three functions fail
  // at that step.
  profile->appsResult = E_FAIL;
  EXPECT_EQ(WindowsFirewallAppIsEnabled(profile, Game, &enabled), E_FAIL);
  EXPECT_EQ(WindowsFirewallRemoveApp(profile, Game), E_FAIL);
  EXPECT_EQ(WindowsFirewallAddApp(profile, Game, L"Game"), E_FAIL);
  // Adding accounts for the last two lines: the failed step is logged first, then the enabled
  // check that contained it.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            (Texts{"get_Enabled failed: 0x80070005\n", "get_AuthorizedApplications failed: 0x80004005\n",
                   "get_AuthorizedApplications failed: 0x80004005\n", "get_AuthorizedApplications failed: 0x80004005\n",
                   "WindowsFirewallAppIsEnabled failed: 0x80004005\n"}));
}

TEST_F(Profile, AddingAnEnabledProgramChangesNothing)
{
  profile->apps->List(Game, true);
  EXPECT_EQ(WindowsFirewallAddApp(profile, Game, L"Game"), S_OK);
  // Item is the lone call on the list. This thread has no fake application class registered
  // either, so the test relies on returning before the object is created.
  EXPECT_EQ(profile->apps->calls, (std::vector<std::string>{"Item"}));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            Texts{"Authorized application C:\\Games\\game.exe is enabled in the firewall.\n"});
}

TEST_F(Profile, NullArgumentsAreFailedChecksAndNoCall)
{
  bool enabled = false;
  INetFwProfile* none = nullptr;
  EXPECT_EQ(WindowsFirewallInitialize(nullptr), E_POINTER);
  // Three nulls in one call must give three messages, in the order of the parameters.
  EXPECT_EQ(WindowsFirewallAppIsEnabled(nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(WindowsFirewallAppIsEnabled(profile, Game, nullptr), E_POINTER);
  EXPECT_EQ(WindowsFirewallAddApp(none, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(WindowsFirewallRemoveApp(none, nullptr), E_POINTER);
  EXPECT_EQ(WindowsFirewallAppIsEnabled(none, Game, &enabled), E_POINTER);
  const std::string at = "El\\WindowsFirewall\\firewall(";
  // Eleven messages from six calls: one, three, one, three, two and one. The numbers in brackets
  // are the fixed ones passed to Check.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure),
            (Texts{at + "11) : Assertion failed 'fwProfile != 0'", at + "83) : Assertion failed 'fwProfile != 0'",
                   at + "84) : Assertion failed 'fwProcessImageFileName != 0'",
                   at + "85) : Assertion failed 'fwAppEnabled != 0'", at + "85) : Assertion failed 'fwAppEnabled != 0'",
                   at + "180) : Assertion failed 'fwProfile != 0'",
                   at + "181) : Assertion failed 'fwProcessImageFileName != 0'",
                   at + "182) : Assertion failed 'fwName != 0'", at + "299) : Assertion failed 'fwProfile != 0'",
                   at + "300) : Assertion failed 'fwProcessImageFileName != 0'",
                   at + "83) : Assertion failed 'fwProfile != 0'"}));
  // The calls with a valid argument beside the null one must not have reached the list either.
  EXPECT_TRUE(profile->apps->calls.empty());
}

TEST_F(Profile, RemoveAnswersWithoutALog)
{
  profile->apps->List(Game, false);
  EXPECT_EQ(WindowsFirewallRemoveApp(profile, Game), S_OK);
  // The first call took the entry out, so the same path now fails. The failure is visible in the
  // return value and not in a message.
  EXPECT_EQ(WindowsFirewallRemoveApp(profile, Game), NotListed);
  EXPECT_EQ(profile->apps->calls, (std::vector<std::string>{"Remove", "Remove"}));
  EXPECT_EQ(frame.Texts(), Texts{});
}

// Adding creates the application object through COM: a fake class of our
// own, registered in the test thread's apartment.
class Adding : public Profile
{
protected:
  void Run(const std::function<void()>& body)
  {
    OnNewThread([&] {
      ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
      {
        // Declared in an inner block, so that it is revoked before CoUninitialize closes the
        // apartment it was registered in.
        Registration app(CLSID_NetFwAuthorizedApplication, [this] {
          auto* app = new FakeApp;
          // Read when the object is created, so a test sets the fixture's value before it calls
          // Run.
          app->putNameResult = putNameResult;
          return static_cast<IUnknown*>(static_cast<INetFwAuthorizedApplication*>(app));
        });
        ASSERT_EQ(app.result, S_OK);
        body();
      }
      CoUninitialize();
    });
  }

  HRESULT putNameResult = S_OK;
};

TEST_F(Adding, ListsTheProgramUnderItsName)
{
  // Covers both ways into adding: this program is listed but disabled, the second one is not
  // listed at all.
  profile->apps->List(Game, false);
  Run([this] {
    EXPECT_EQ(WindowsFirewallAddApp(profile, Game, L"The Game"), S_OK);
    EXPECT_EQ(WindowsFirewallAddApp(profile, L"C:\\new.exe", L"New"), S_OK);
  });
  // Both texts come from Add, which shows that path and name were set on the object before it was
  // handed over.
  EXPECT_EQ(profile->apps->added, (std::vector<std::wstring>{L"C:\\Games\\game.exe|The Game", L"C:\\new.exe|New"}));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            (Texts{"Authorized application C:\\Games\\game.exe is disabled in the firewall.\n",
                   "Authorized application C:\\Games\\game.exe is now enabled in the firewall.\n",
                   "Authorized application C:\\new.exe is disabled in the firewall.\n",
                   "Authorized application C:\\new.exe is now enabled in the firewall.\n"}));
}

TEST_F(Adding, EmptyNameIsOutOfMemory)
{
  Run([this] { EXPECT_EQ(WindowsFirewallAddApp(profile, Game, L""), E_OUTOFMEMORY); });
  // Add is missing from the calls: the empty name stops the work after the object was created and
  // its path set. The logged 0x8007000e is E_OUTOFMEMORY.
  EXPECT_EQ(profile->apps->calls, (std::vector<std::string>{"Item"}));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            (Texts{"Authorized application C:\\Games\\game.exe is disabled in the firewall.\n",
                   "SysAllocString failed: 0x8007000e\n"}));
}

TEST_F(Adding, FailedStepsAreLogged)
{
  profile->apps->addResult = E_ACCESSDENIED;
  Run([this] { EXPECT_EQ(WindowsFirewallAddApp(profile, Game, L"Game"), E_ACCESSDENIED); });
  // addResult still fails as well, but put_Name comes before Add, so its error is the one
  // returned.
  putNameResult = E_INVALIDARG;
  Run([this] { EXPECT_EQ(WindowsFirewallAddApp(profile, Game, L"Game"), E_INVALIDARG); });
  Texts log = frame.Texts(CaptureAppFrame::Log);
  // Each run logs two lines, "is disabled" and then the failure, so the failures stand at 1 and 3.
  // The size is asserted first because the indexing below depends on it.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "Add failed: 0x80070005\n");
  EXPECT_EQ(log[3], "put_Name failed: 0x80070057\n");
}

// --- Whole operations -----------------------------------------------------------------------

// The firewall manager of the test thread's apartment is a fake over the
// profile.
class Operations : public Profile
{
protected:
  void Run(const std::function<void()>& body)
  {
    OnNewThread([&] {
      // The operations initialise COM again inside this apartment and undo just their own call.
      // This outer one keeps the apartment, and with it the registration, alive between two
      // operations.
      ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
      {
        Registration manager(CLSID_NetFwMgr, [this] {
          auto* fake = new FakeManager(profile);
          // Passed on to each new manager; a failure makes WindowsFirewallInitialize stop at
          // get_LocalPolicy.
          fake->policyResult = policyResult;
          return static_cast<IUnknown*>(static_cast<INetFwMgr*>(fake));
        });
        ASSERT_EQ(manager.result, S_OK);
        body();
      }
      CoUninitialize();
    });
  }

  HRESULT policyResult = S_OK;
};

TEST_F(Operations, RemovingAProgramThatIsNotListedIsLoggedAndFalse)
{
  profile->apps->List(Game, true);
  Run([] {
    // Both calls build the whole chain anew, from manager to list. The second finds the entry gone
    // and turns NotListed into false.
    EXPECT_TRUE(FirewallRemoveApp(Game));
    EXPECT_FALSE(FirewallRemoveApp(Game));
  });
  EXPECT_TRUE(profile->apps->listed.empty());
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), Texts{"WindowsFirewallRemoveApp failed: 0x80070002\n"});
  // Every reference the operations took is given back.
  EXPECT_EQ(profile->References(), 1u);
  // The one left on the list is the profile's own.
  EXPECT_EQ(profile->apps->References(), 1u);
}

TEST_F(Operations, AddingAnEnabledProgramLeavesItAlone)
{
  profile->apps->List(Game, true);
  Run([] { EXPECT_TRUE(FirewallAddApp(Game, L"Game")); });
  // The same outcome as for the direct call, now through the manager. No application class is
  // registered here, so the operation must end at the check.
  EXPECT_EQ(profile->apps->calls, (std::vector<std::string>{"Item"}));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            Texts{"Authorized application C:\\Games\\game.exe is enabled in the firewall.\n"});
}

TEST_F(Operations, FailedInitializationIsLogged)
{
  policyResult = E_FAIL;
  Run([] {
    EXPECT_FALSE(FirewallRemoveApp(Game));
    EXPECT_FALSE(FirewallAddApp(Game, L"Game"));
  });
  // Neither operation got as far as the list, since the profile was never obtained.
  EXPECT_TRUE(profile->apps->calls.empty());
  // Two lines for each operation: the step that failed, then WithProfile's report of the same
  // code.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            (Texts{"get_LocalPolicy failed: 0x80004005\n", "WindowsFirewallInitialize failed: 0x80004005\n",
                   "get_LocalPolicy failed: 0x80004005\n", "WindowsFirewallInitialize failed: 0x80004005\n"}));
}

// --- Wine's own firewall objects -------------------------------------------------------------

TEST(WineFirewall, AddRunsItsStepsInOrderAndLeavesCOMAsItFoundIt)
{
  CaptureAppFrame frame;
  OnNewThread([] {
    // No fake class is registered on this thread and COM is not initialised yet, so the operation
    // has to do all of that itself.
    EXPECT_TRUE(FirewallAddApp(Game, L"Game"));
    // The operation's apartment is gone again: the thread may join another.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_OK means a first initialisation. An apartment left behind by the operation would give
    // RPC_E_CHANGED_MODE instead.
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr)) CoUninitialize();
  });
  // Wine lists every path, disabled.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            (Texts{"Authorized application C:\\Games\\game.exe is disabled in the firewall.\n",
                   "Authorized application C:\\Games\\game.exe is now enabled in the firewall.\n"}));
}

TEST(WineFirewall, ThreadInTheMultithreadedApartmentKeepsIt)
{
  CaptureAppFrame frame;
  OnNewThread([] {
    // The operations ask for a single-threaded apartment, get RPC_E_CHANGED_MODE on this thread
    // and work on in the one it has.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_TRUE(FirewallRemoveApp(Game));
    EXPECT_TRUE(FirewallAddApp(Game, L"Game"));
    // Still initialised, in the same apartment: no CoUninitialize was made
    // on our behalf.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE says that COM was already initialised here in this mode. S_OK would mean that an
    // operation had closed the apartment.
    EXPECT_EQ(hr, S_FALSE);
    // This balances the repeated call just above; the CoUninitialize after it balances the one at
    // the start of the thread.
    if (SUCCEEDED(hr)) CoUninitialize();
    CoUninitialize();
  });
  // Both lines come from adding, "is disabled" and "is now enabled"; a successful removal logs
  // nothing.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log).size(), 2u);
}
} // namespace
