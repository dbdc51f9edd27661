// The built-in WebView2 loader: its decisions as pure functions, and the loader itself against the
// registry and real DLLs. The runtime is the stand-in of fake_runtime_client.cpp, registered per
// user under HKCU (as a per-user install is) for each test and unregistered afterwards.
#include "shell/win32/webview2_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/wide_text_win32.h"
#include "shell/win32/com_handler.h"
#include "tests/support/base_path.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/os_layer/windows_test_support.h"
#include "tests/windows/shell/fake_runtime_client.h"

namespace morvex::shell::win32 {
namespace {

using std::filesystem::path;

// ---- The decisions ----

struct VersionCase {
  std::wstring_view text;
  // Empty when the text must be refused.
  std::optional<RuntimeVersion> version;
};

TEST(WebView2Runtime, AVersionIsExactlyFourDecimalNumbers) {
  // Each number has to fit 32 bits: 4294967295 is the largest accepted and 4294967296 is refused,
  // not wrapped to 0. Blanks, signs and trailing words are refused too, never trimmed.
  const VersionCase cases[] = {
      {L"131.0.2903.40", RuntimeVersion{{131, 0, 2903, 40}}},
      {L"0.0.0.0", RuntimeVersion{}},
      {L"4294967295.0.0.1", RuntimeVersion{{4294967295U, 0, 0, 1}}},
      {L"4294967296.0.0.1", std::nullopt},
      {L"131.0.2903", std::nullopt},
      {L"131.0.2903.40.1", std::nullopt},
      {L"131..2903.40", std::nullopt},
      {L"131.0.2903.", std::nullopt},
      {L"", std::nullopt},
      {L" 131.0.2903.40", std::nullopt},
      {L"131.0.2903.40 ", std::nullopt},
      {L"+131.0.2903.40", std::nullopt},
      {L"131.0.2903.40 beta", std::nullopt},
      {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::to_utf8(c.text));
    EXPECT_EQ(parse_runtime_version(c.text), c.version);
  }
}

TEST(WebView2Runtime, VersionsCompareNumberByNumber) {
  // value() throws on a text that does not parse, so a mistyped version fails the test instead of
  // being compared as an empty optional.
  const auto v = [](std::wstring_view text) { return parse_runtime_version(text).value(); };
  // As text "900" would sort after "2903"; as numbers 2903 is greater, and the last number is not
  // looked at.
  EXPECT_GT(v(L"131.0.2903.40"), v(L"131.0.900.99"));
  EXPECT_GT(v(L"100.0.0.0"), v(L"99.9.9999.9999"));
  // 615 against 616 decides before the 99 is reached, so this version is just below the limit.
  EXPECT_LT(v(L"86.0.615.99"), kOldestUsableRuntime);
  EXPECT_EQ(v(L"86.0.616.0"), kOldestUsableRuntime);
}

TEST(WebView2Runtime, PathsOfTheRuntimeAndItsDll) {
  // With or without a trailing backslash the folder gives the same path, with no doubled
  // separator.
  EXPECT_EQ(client_dll_in(base::Path("C:\\Runtime")).text(),
            "C:\\Runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(client_dll_in(base::Path("C:\\Runtime\\")).text(),
            "C:\\Runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");

  const std::string application = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
  // The version is read from the last folder name, and a trailing backslash must neither hide it
  // nor stay in the folder.
  for (const auto& folder : {application + "\\131.0.2903.40", application + "\\131.0.2903.40\\"}) {
    SCOPED_TRACE(folder);
    const auto runtime = runtime_in_folder("key", base::Path(folder));
    EXPECT_EQ(runtime.folder.text(), application + "\\131.0.2903.40");
    EXPECT_EQ(runtime.version, L"131.0.2903.40");
  }
  // Location and version joined give the same folder as the other form of registration, which lets
  // one runtime registered in both forms be recognized as one.
  const auto located = runtime_at_location("key", base::Path(application), L"131.0.2903.40");
  EXPECT_EQ(located.folder.text(), application + "\\131.0.2903.40");
  EXPECT_EQ(located.version, L"131.0.2903.40");
}

struct VariableCase {
  // The variable's content; nullopt when it is not set.
  std::optional<std::wstring> value;
  std::optional<std::wstring> folder;  // nullopt: the installed runtime
  bool refused;
};

TEST(WebView2Runtime, TheFixedVersionVariableTakesOnlyAFullPath) {
  // An unset and an empty variable both mean the installed runtime. Accepted paths are kept as
  // written, so the forward slash in "C:/Runtime" stays.
  const VariableCase cases[] = {
      {std::nullopt, std::nullopt, false},
      {L"", std::nullopt, false},
      {L"C:\\Runtime", L"C:\\Runtime", false},
      {L"\\\\server\\share\\Runtime", L"\\\\server\\share\\Runtime", false},
      {L"C:/Runtime", L"C:/Runtime", false},
      {L"\\\\?\\C:\\Runtime", L"\\\\?\\C:\\Runtime", false},
      // Each of these would be looked up relative to the folder the program started in.
      {L"Runtime", std::nullopt, true},
      {L".\\Runtime", std::nullopt, true},
      {L"\\Runtime", std::nullopt, true},
      {L"C:Runtime", std::nullopt, true},
      {L"\\\\", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? base::to_utf8(*c.value) : "(unset)");
    // Three outcomes: an error when the value is refused, an empty optional when the installed
    // runtime is to be used, and otherwise the folder.
    const auto chosen = fixed_version_folder(c.value);
    if (c.refused) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().fault, RuntimeFault::FixedVersionUnusable);
      EXPECT_NE(chosen.error().description.find("not a full path"), std::string::npos);
      // The message must quote the refused value, so that the user can see which setting to
      // correct.
      EXPECT_NE(chosen.error().description.find(base::to_utf8(*c.value)), std::string::npos);
    } else {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->has_value(), c.folder.has_value());
      if (c.folder) {
        EXPECT_EQ((*chosen)->text(), base::to_utf8(*c.folder));
      }
    }
  }
}

TEST(WebView2Runtime, TheNewestRegisteredRuntimeWithItsDllComesFirst) {
  const std::set<base::Path> present = {
      client_dll_in(base::Path("C:\\A\\120.0.1.0")), client_dll_in(base::Path("C:\\B\\131.0.2.0")),
      client_dll_in(base::Path("C:\\C\\85.0.1.0")), client_dll_in(base::Path("C:\\D\\131.0.10.0"))};
  const auto exists = [&present](const base::Path& file) { return present.contains(file); };
  const RegisteredRuntime registered[] = {
      runtime_in_folder("a", base::Path("C:\\A\\120.0.1.0")),
      runtime_in_folder("b", base::Path("C:\\B\\131.0.2.0")),
      runtime_in_folder("missing", base::Path("C:\\E\\140.0.0.0")),
      runtime_in_folder("old", base::Path("C:\\C\\85.0.1.0")),
      runtime_at_location("d", base::Path("C:\\D"), L"131.0.10.0"),
      runtime_at_location("same as b", base::Path("C:\\B"), L"131.0.2.0"),
      runtime_at_location("uninstalled", base::Path("C:\\D"), L"0.0.0.0"),
      runtime_at_location("no location", base::Path(""), L"150.0.0.0"),
  };
  const auto folders = usable_runtimes(registered, exists);
  ASSERT_TRUE(folders) << folders.error().description;
  EXPECT_EQ(*folders, (std::vector<base::Path>{base::Path("C:\\D\\131.0.10.0"),
                                               base::Path("C:\\B\\131.0.2.0"),
                                               base::Path("C:\\A\\120.0.1.0")}));
}

struct UnusableCase {
  std::vector<RegisteredRuntime> registered;
  RuntimeFault fault;
  // Fragments that must all occur in the one description.
  std::vector<std::string> says;
};

TEST(WebView2Runtime, WithoutAUsableRegisteredRuntimeTheFailureSaysWhy) {
  // Only files under C:\Old exist, so a runtime under C:\Gone is registered but lacks its DLL.
  const auto exists = [](const base::Path& file) { return file.text().starts_with("C:\\Old"); };
  // The last case mixes two reasons: one runtime that is too old but present turns the fault from
  // NotInstalled into Outdated, while the description still names both entries.
  const UnusableCase cases[] = {
      {{}, RuntimeFault::NotInstalled, {"no WebView2 Runtime is installed"}},
      {{runtime_in_folder("key", base::Path("C:\\Gone\\131.0.1.0"))},
       RuntimeFault::NotInstalled,
       {"no usable WebView2 Runtime",
        "key: C:\\Gone\\131.0.1.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll is missing"}},
      {{runtime_at_location("key", base::Path("C:\\Old"), L"0.0.0.0")},
       RuntimeFault::NotInstalled,
       {"key: version 0.0.0.0, uninstalled"}},
      {{runtime_at_location("key", base::Path("C:\\Old"), L"latest")},
       RuntimeFault::NotInstalled,
       {"key: \"latest\" is not a version"}},
      {{runtime_in_folder("old", base::Path("C:\\Old\\80.0.361.111")),
        runtime_in_folder("gone", base::Path("C:\\Gone\\131.0.1.0"))},
       RuntimeFault::Outdated,
       {"no recent enough WebView2 Runtime", "old: version 80.0.361.111 is older than 86.0.616.0",
        "gone: C:\\Gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says.front());
    const auto folders = usable_runtimes(c.registered, exists);
    ASSERT_FALSE(folders);
    EXPECT_EQ(folders.error().fault, c.fault);
    for (const auto& text : c.says) {
      EXPECT_NE(folders.error().description.find(text), std::string::npos)
          << folders.error().description;
    }
  }
}

// ---- The loader, against the registry and real DLLs ----

constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// This key takes the pair "location" and "pv"; the one above takes a single "EBWebView" value with
// the full version folder.
constexpr wchar_t kClientsKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// What install() puts at the place of the runtime's DLL: one that works, one that loads without
// the needed function, or a file that does not load.
enum class Dll { Runtime, WithoutTheExport, NotADll };

// The view selects the 32-bit or 64-bit side of the registry; 0 takes the process's own. A key
// that cannot be opened for whatever reason counts as absent.
bool key_exists(HKEY root, REGSAM view, const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

void set_value(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ASSERT_EQ(status, ERROR_SUCCESS);
}

// Keys above the runtime's, which the test creates when they are missing and removes again.
constexpr const wchar_t* PARENT_KEYS[] = {
    L"Software\\Microsoft\\EdgeUpdate\\ClientState",
    L"Software\\Microsoft\\EdgeUpdate\\Clients",
    L"Software\\Microsoft\\EdgeUpdate",
};

class WebView2LoaderTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (const auto* key : {kClientStateKey, kClientsKey}) {
      for (const auto& [root, view] : {std::pair{HKEY_CURRENT_USER, REGSAM{0}},
                                       {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
                                       {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}}) {
        if (key_exists(root, view, key)) {
          GTEST_SKIP() << "a WebView2 Runtime is registered on this machine";
        }
      }
    }
    // Noted before the test's first write, since set_value() creates parents silently; parents
    // that were already there must survive the test.
    for (const auto* key : PARENT_KEYS) {
      if (!key_exists(HKEY_CURRENT_USER, 0, key)) created_parents_.push_back(key);
    }
    // Set last: GTEST_SKIP leaves SetUp early but TearDown still runs, and it must then keep its
    // hands off the registry.
    cleanup_registry_ = true;
  }

  void TearDown() override {
    // The loader keeps the runtime's DLL for the process's life; the test's folder goes now.
    for (const auto& dll : runtimes_) {
      // GetModuleHandleW adds no reference, so FreeLibrary drops the one the loader holds. Windows
      // does not delete the file of a loaded DLL, and the temporary folder could not be removed. A
      // DLL that was never loaded gives null and is passed over.
      if (const HMODULE module = GetModuleHandleW(dll.c_str())) FreeLibrary(module);
    }
    if (!cleanup_registry_) return;
    for (const auto* key : {kClientStateKey, kClientsKey})
      RegDeleteTreeW(HKEY_CURRENT_USER, key);
    // Runs in the order of PARENT_KEYS, children before EdgeUpdate, because RegDeleteKeyW refuses
    // a key that still has subkeys.
    for (const auto* key : created_parents_)
      RegDeleteKeyW(HKEY_CURRENT_USER, key);
  }

  // A runtime folder holding `dll` as its EmbeddedBrowserWebView.dll.
  path install(const path& folder, Dll dll) {
    // Asks the loader's own function for the path, so the files land where the loader looks.
    const path target = test::to_std_path(client_dll_in(test::to_base_path(folder)));
    std::filesystem::create_directories(target.parent_path());
    switch (dll) {
      case Dll::Runtime:
        std::filesystem::copy_file(test::executable_dir() / MORVEX_FAKE_RUNTIME_DLL, target);
        // Remembered so that TearDown can unload it.
        runtimes_.push_back(target);
        break;
      case Dll::WithoutTheExport:
        std::filesystem::copy_file(test::executable_dir() / MORVEX_PLAIN_DLL, target);
        break;
      case Dll::NotADll:
        test::write_file(target, "MZ, but no more of a DLL than that");
        break;
    }
    return target;
  }

  // As the runtime's updater registers a version: its folder, or its location and version.
  void register_folder(const path& version_folder) {
    // The value names the version folder itself, such as Application\131.0.2903.40.
    set_value(kClientStateKey, L"EBWebView", version_folder.native());
  }
  void register_location(const path& location, const std::wstring& version) {
    // Here the value names the folder above, and the version is added from "pv": Application and
    // 120.0.2210.91 lead to Application\120.0.2210.91.
    set_value(kClientsKey, L"location", location.native());
    set_value(kClientsKey, L"pv", version);
  }

  // Takes effect on the next load(), so call it before that; it overrides the unset state that
  // no_fixed_version_ starts each test with.
  void use_fixed_version(const std::wstring& folder) {
    fixed_.emplace(kFixedVersionVariable, folder);
  }

  // The calls the stand-in runtime recorded.
  std::string calls() const {
    return std::filesystem::exists(log_) ? test::read_file(log_) : std::string();
  }

  // Declared ahead of log_ and log_variable_, which are initialized from it; being destroyed after
  // them, the folder outlasts them.
  test::TempDir root_{"morvex-webview2-"};
  path log_ = root_.path() / "calls.log";

 private:
  std::vector<path> runtimes_;
  // Points into PARENT_KEYS and keeps its order.
  std::vector<const wchar_t*> created_parents_;
  // A value set on the machine would otherwise take precedence over everything the tests register.
  test::ScopedEnv no_fixed_version_{kFixedVersionVariable, std::nullopt};
  test::ScopedEnv log_variable_{L"MORVEX_FAKE_RUNTIME_LOG", log_.native()};
  std::optional<test::ScopedEnv> fixed_;
  // Stays false when SetUp skipped, which leaves the registry alone.
  bool cleanup_registry_ = false;
};

// Creates an environment through the loader and waits on the message loop for the answer.
struct EnvironmentAnswer {
  // What the call itself returned, before any answer.
  HRESULT started;
  // True if the handler was invoked inside the call, which a caller that is not yet prepared for
  // it could not handle.
  bool answered_at_once;
  // What the handler was given; empty if it was never invoked.
  std::optional<HRESULT> result;
};

EnvironmentAnswer create_environment(const WebView2Loader& loader, const std::wstring& folder) {
  // Shared with the handler, which the runtime may keep beyond this function.
  const auto result = std::make_shared<std::optional<HRESULT>>();
  const auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [result](HRESULT answer, ICoreWebView2Environment* environment) -> HRESULT {
        *result = environment == nullptr ? answer : E_UNEXPECTED;
        return S_OK;
      });
  const HRESULT started = loader.create_environment(folder, handler.get());
  // Has to be read before the loop below runs; afterwards it could no longer tell an immediate
  // answer from a later one.
  const bool at_once = result->has_value();
  // A bound for a stuck loop only: the stand-in answers on the loop's first turn.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // When the call failed no answer will come, so the loop is not entered.
  while (SUCCEEDED(started) && !*result && std::chrono::steady_clock::now() < give_up) {
    MSG message;
    // PeekMessageW returns at once on an empty queue, where GetMessageW would block and the time
    // limit would never be checked.
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    } else {
      // Sleeps until a message arrives or 100 ms pass, which keeps the loop from spinning.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
  }
  return {started, at_once, *result};
}

// The end of a logged line, line break included. Tests compare the whole log with it, so a second
// call would make them fail.
std::string module_of(const path& dll) {
  return " module=" + base::to_utf8(dll.native()) + "\n";
}

TEST_F(WebView2LoaderTest, FindsAPerUserInstallByItsFolderAndCreatesTheEnvironmentThroughIt) {
  const path dll = install(root_.path() / "Application" / "131.0.2903.40", Dll::Runtime);
  register_folder(root_.path() / "Application" / "131.0.2903.40");

  const auto loader = WebView2Loader::load();
  ASSERT_TRUE(loader) << loader.error().description;
  const auto answer = create_environment(*loader, L"C:\\profile\\WebView2");
  EXPECT_EQ(answer.started, S_OK);
  // The answer must come through the message loop, not from within the call.
  EXPECT_FALSE(answer.answered_at_once);
  EXPECT_EQ(answer.result, kFakeRuntimeAnswer);
  // runtime_type is 0 for an installed runtime; the test with the fixed folder expects 1. The
  // module shows which copy of the DLL was called.
  EXPECT_EQ(calls(),
            "called check_running_instance=1 runtime_type=0 options=none "
            "user_data_folder=C:\\profile\\WebView2" +
                module_of(dll));
}

TEST_F(WebView2LoaderTest, FindsAnInstallByItsLocationAndVersion) {
  const path dll = install(root_.path() / "Application" / "120.0.2210.91", Dll::Runtime);
  register_location(root_.path() / "Application", L"120.0.2210.91");

  const auto loader = WebView2Loader::load();
  ASSERT_TRUE(loader) << loader.error().description;
  EXPECT_EQ(create_environment(*loader, L"").result, kFakeRuntimeAnswer);
  EXPECT_EQ(calls(),
            "called check_running_instance=1 runtime_type=0 options=none "
            "user_data_folder=(none)" +
                module_of(dll));
}

// Two installs, one registered in each form; which one the loader calls.
struct TwoInstallsCase {
  // Also the name of the case's folder, so it must be usable as one and differ from the others.
  const char* name;
  Dll newer;
  // False when the loader has to fall back to the older install.
  bool newer_called;
};

TEST_F(WebView2LoaderTest, TakesTheNewestInstallAndAnOlderOneWhenTheNewestIsDamaged) {
  for (const auto& c :
       {TwoInstallsCase{"both work", Dll::Runtime, true},
        TwoInstallsCase{"newer not a DLL", Dll::NotADll, false},
        TwoInstallsCase{"newer without the export", Dll::WithoutTheExport, false}}) {
    SCOPED_TRACE(c.name);
    // A folder for each case: the DLLs of earlier cases are still loaded and could not be
    // overwritten.
    const path installs = root_.path() / c.name;
    const path older = install(installs / "Old" / "120.0.2210.91", Dll::Runtime);
    // The two installs use different keys, so both are registered at once; the next case
    // overwrites both values.
    register_folder(installs / "Old" / "120.0.2210.91");
    const path newer = install(installs / "New" / "131.0.2903.40", c.newer);
    register_location(installs / "New", L"131.0.2903.40");
    std::filesystem::remove(log_);

    const auto loader = WebView2Loader::load();
    ASSERT_TRUE(loader) << loader.error().description;
    EXPECT_EQ(create_environment(*loader, L"").result, kFakeRuntimeAnswer);
    const std::string called = calls();
    // find() gives npos when nothing was logged, and substr() would throw on that; the smaller of
    // it and the length gives an empty string, which fails the comparison cleanly.
    EXPECT_EQ(called.substr(std::min(called.find(" module="), called.size())),
              module_of(c.newer_called ? newer : older));
  }
}

TEST_F(WebView2LoaderTest, TheFixedVersionFolderWinsOverTheInstalledRuntime) {
  // A working and registered runtime, which would be used if the variable did not come first.
  install(root_.path() / "Application" / "131.0.2903.40", Dll::Runtime);
  register_folder(root_.path() / "Application" / "131.0.2903.40");
  const path fixed = install(root_.path() / "Fixed", Dll::Runtime);
  use_fixed_version((root_.path() / "Fixed").native());

  const auto loader = WebView2Loader::load();
  ASSERT_TRUE(loader) << loader.error().description;
  EXPECT_EQ(create_environment(*loader, L"C:\\data").result, kFakeRuntimeAnswer);
  EXPECT_EQ(calls(),
            "called check_running_instance=1 runtime_type=1 options=none "
            "user_data_folder=C:\\data" +
                module_of(fixed));
}

struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique and hold no blanks.
  const char* name;
  // Prepares the files, registry and variable before the loader runs; the path is the test's
  // temporary folder.
  std::function<void(WebView2LoaderTest&, const path& root)> arrange;
  RuntimeFault fault;
  std::vector<std::string> says;
};

class WebView2LoaderFailure : public WebView2LoaderTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WebView2LoaderFailure, NamesTheFaultAndWhatWasFound) {
  const path root = root_.path();
  // SetUp has already run, so the case starts from a registry without a runtime and with the
  // variable unset.
  GetParam().arrange(*this, root);
  const auto loader = WebView2Loader::load();
  ASSERT_FALSE(loader);
  EXPECT_EQ(loader.error().fault, GetParam().fault);
  for (auto text : GetParam().says) {
    // "<root>" stands for the test's own folder.
    for (auto at = text.find("<root>"); at != std::string::npos; at = text.find("<root>")) {
      // 6 is the length of "<root>". The text is a copy, so the shared parameter is not changed.
      text.replace(at, 6, base::to_utf8(root.native()));
    }
    EXPECT_NE(loader.error().description.find(text), std::string::npos)
        << loader.error().description;
  }
  EXPECT_EQ(calls(), "");
}

// Spelled out here and not taken from client_dll_in(), so that the messages are checked against an
// independent text.
const std::string kDll = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

INSTANTIATE_TEST_SUITE_P(
    , WebView2LoaderFailure,
    ::testing::Values(
        FailureCase{"NothingRegistered",
                    [](auto&, const path&) {},
                    RuntimeFault::NotInstalled,
                    {"no WebView2 Runtime is installed"}},
        FailureCase{
            "RegisteredButUninstalled",
            [](auto& fixture, const path& root) {
              fixture.register_location(root / "Application", L"0.0.0.0");
            },
            RuntimeFault::NotInstalled,
            {"HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\", "version 0.0.0.0, uninstalled"}},
        FailureCase{"RegisteredFolderWithoutTheDll",
                    [](auto& fixture, const path& root) {
                      // The folder exists but stays empty, so the message must name the missing
                      // file and the key that led to it.
                      std::filesystem::create_directories(root / "131.0.2903.40");
                      fixture.register_folder(root / "131.0.2903.40");
                    },
                    RuntimeFault::NotInstalled,
                    {"HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\",
                     "<root>\\131.0.2903.40" + kDll + " is missing"}},
        FailureCase{"RegisteredRuntimeTooOld",
                    [](auto& fixture, const path& root) {
                      // The DLL is a working one, so the version alone is the reason for the
                      // refusal.
                      fixture.install(root / "85.0.564.70", Dll::Runtime);
                      fixture.register_folder(root / "85.0.564.70");
                    },
                    RuntimeFault::Outdated,
                    {"version 85.0.564.70 is older than 86.0.616.0"}},
        FailureCase{"RegisteredDllNotLoadable",
                    [](auto& fixture, const path& root) {
                      // The file is there and the version is recent enough, so the fault is
                      // Damaged and not NotInstalled.
                      fixture.install(root / "131.0.2903.40", Dll::NotADll);
                      fixture.register_folder(root / "131.0.2903.40");
                    },
                    RuntimeFault::Damaged,
                    {"cannot load <root>\\131.0.2903.40" + kDll}},
        FailureCase{"RegisteredDllWithoutTheExport",
                    [](auto& fixture, const path& root) {
                      // This DLL loads, so the message must name the missing function and not a
                      // failure to load.
                      fixture.install(root / "131.0.2903.40", Dll::WithoutTheExport);
                      fixture.register_folder(root / "131.0.2903.40");
                    },
                    RuntimeFault::Damaged,
                    {"<root>\\131.0.2903.40" + kDll +
                     " does not offer CreateWebViewEnvironmentWithOptionsInternal"}},
        FailureCase{"FixedVersionFolderRelative",
                    [](auto& fixture, const path&) { fixture.use_fixed_version(L"Runtime"); },
                    RuntimeFault::FixedVersionUnusable,
                    {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER is \"Runtime\", which is not a full "
                     "path"}},
        FailureCase{"FixedVersionFolderMissing",
                    [](auto& fixture, const path& root) {
                      // The path is full but leads nowhere, which needs another message than a
                      // relative one.
                      fixture.use_fixed_version((root / "Missing").native());
                    },
                    RuntimeFault::FixedVersionUnusable,
                    {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names <root>\\Missing, which is not a "
                     "folder"}},
        FailureCase{
            "FixedVersionFolderWithoutTheDll",
            [](auto& fixture, const path& root) { fixture.use_fixed_version(root.native()); },
            RuntimeFault::FixedVersionUnusable,
            {"names <root>, which holds no EBWebView\\x64\\EmbeddedBrowserWebView.dll"}},
        FailureCase{"FixedVersionDllWithoutTheExport",
                    [](auto& fixture, const path& root) {
                      // The same DLL gives Damaged when it is registered; reached through the
                      // variable it is FixedVersionUnusable, because the setting is what has to
                      // change.
                      fixture.install(root / "Fixed", Dll::WithoutTheExport);
                      fixture.use_fixed_version((root / "Fixed").native());
                    },
                    RuntimeFault::FixedVersionUnusable,
                    {"names <root>\\Fixed, but <root>\\Fixed" + kDll +
                     " does not offer CreateWebViewEnvironmentWithOptionsInternal"}},
        // The variable is the user's choice: the installed runtime does not stand in for it.
        FailureCase{"FixedVersionFolderMissingBesideAnInstalledRuntime",
                    [](auto& fixture, const path& root) {
                      // This install would load if it were tried, so the expected failure shows
                      // that there is no fallback from the variable to the registry.
                      fixture.install(root / "131.0.2903.40", Dll::Runtime);
                      fixture.register_folder(root / "131.0.2903.40");
                      fixture.use_fixed_version((root / "Missing").native());
                    },
                    RuntimeFault::FixedVersionUnusable,
                    {"names <root>\\Missing, which is not a folder"}}),
    [](const ::testing::TestParamInfo<FailureCase>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace morvex::shell::win32
