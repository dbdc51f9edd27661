// morvex-installer.exe's resources as Windows itself reads them: the version API, the icon loader
// and an activation context made from the exe's manifest. The exe is opened as a file, never run.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "base/wide_text_win32.h"

namespace {

// Path of the exe under test. main sets it before RUN_ALL_TESTS, and the tests and helpers below
// read it.
std::wstring installer;

// Converts from the system's ANSI code page, the encoding of main's narrow arguments. The buffer
// starts with one wide character per byte and is then cut to the length written: a two-byte
// character that becomes one wide character leaves one place to drop. A failed conversion returns
// 0 and so gives an empty string.
std::wstring widen(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

// Paths from Windows may come in any letter case, so they are lowered before being searched for
// lowercase text.
std::wstring lower(std::wstring text) {
  for (wchar_t& c : text)
    c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// The whole version resource, or an empty block when the exe has none or it cannot be read.
std::vector<unsigned char> version_info() {
  const DWORD size = GetFileVersionInfoSizeW(installer.c_str(), nullptr);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(installer.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// Looks up a path such as \StringFileInfo\040904b0\ProductName. The value found points into the
// block, so it is returned as a copy; a missing string gives an empty one, which then fails the
// comparison in the test.
std::wstring version_string(std::vector<unsigned char>& block, const std::wstring& table,
                            const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\" + table + L"\\" + name;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return {};
  return static_cast<const wchar_t*>(value);
}

TEST(ExeResources, VersionApiReadsStringsAndFixedVersions) {
  std::vector<unsigned char> block = version_info();
  ASSERT_FALSE(block.empty()) << "no version resource, error " << GetLastError();

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\" gives the fixed, binary part of the resource, which holds the versions as
  // numbers.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const std::array<unsigned, 4> expected{MORVEX_VERSION_FIELDS};
  // Each 32-bit half packs two fields, high word first: 0x00010002 followed by 0x00030004 is
  // version 1.2.3.4.
  const std::array<unsigned, 4> file{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                     HIWORD(fixed->dwFileVersionLS),
                                     LOWORD(fixed->dwFileVersionLS)};
  const std::array<unsigned, 4> product{
      HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
      HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
  EXPECT_EQ(file, expected);
  EXPECT_EQ(product, expected);

  // Explorer looks the strings up under the first language and code page that Translation names.
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // Both the language and the code page must be there before they are read.
  ASSERT_GE(length, 2 * sizeof(WORD));
  // Eight hexadecimal digits and the terminator: language 0x0409 with code page 0x04b0 gives
  // "040904b0".
  std::array<wchar_t, 9> table{};
  std::swprintf(table.data(), table.size(), L"%04x%04x", translation[0], translation[1]);

  const std::wstring version = widen(MORVEX_VERSION);
  const std::array<std::pair<const wchar_t*, std::wstring>, 5> strings{{
      {L"CompanyName", L"Morvex"},
      {L"FileDescription", L"Morvex Installer"},
      {L"ProductName", L"Morvex Installer"},
      {L"FileVersion", version},
      {L"ProductVersion", version},
  }};
  for (const auto& [name, value] : strings) {
    EXPECT_EQ(version_string(block, table.data(), name), value) << "string " << name;
  }
}

// Holds the exe mapped for its resources only, so none of its code runs. Resource pointers stay
// valid only while this object lives.
class LoadedAsData {
 public:
  LoadedAsData()
      : module_(LoadLibraryExW(installer.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~LoadedAsData() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // A copy would free the same module a second time.
  LoadedAsData(const LoadedAsData&) = delete;
  LoadedAsData& operator=(const LoadedAsData&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// Follows the steps Windows takes from an icon group to a picture, for each size, and checks that
// the result has exactly that size. A size missing from the group would be replaced by another
// image and fail the comparison.
TEST(ExeResources, IconLoaderFindsAnImageOfEachSize) {
  const LoadedAsData module;
  ASSERT_NE(module.get(), nullptr) << "error " << GetLastError();
  // The group the shell and Explorer use: the first one, id 1.
  HRSRC group_info = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group_info, nullptr);
  auto* group = static_cast<BYTE*>(LockResource(LoadResource(module.get(), group_info)));
  ASSERT_NE(group, nullptr);

  for (const int size : {16, 24, 32, 48, 64, 256}) {
    // Names the size in any failure below, as the loop repeats the same checks.
    SCOPED_TRACE(size);
    // The pick Windows makes for this size; with an exact image in the group, that image.
    const int id = LookupIconIdFromDirectoryEx(group, TRUE, size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    HRSRC image_info = FindResourceW(module.get(), MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_NE(image_info, nullptr);
    auto* image = static_cast<BYTE*>(LockResource(LoadResource(module.get(), image_info)));
    // Width and height 0: the icon keeps the size the image has.
    HICON icon = CreateIconFromResourceEx(image, SizeofResource(module.get(), image_info), TRUE,
                                          0x00030000, 0, 0, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr) << "Windows cannot decode the image";
    ICONINFO parts{};
    // GetIconInfo creates both bitmaps for the caller, so they are deleted below along with the
    // icon.
    ASSERT_TRUE(GetIconInfo(icon, &parts));
    BITMAP colour{};
    GetObjectW(parts.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
  }
}

// An activation context built from the manifest inside the exe, released at the end of the test. A
// manifest Windows rejects shows as INVALID_HANDLE_VALUE, not as null.
class ManifestContext {
 public:
  ManifestContext() {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    // Without this flag lpResourceName is ignored.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = installer.c_str();
    // The resource id under which an exe carries the manifest for its own process.
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    context_ = CreateActCtxW(&request);
  }
  ~ManifestContext() {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  ManifestContext(const ManifestContext&) = delete;
  ManifestContext& operator=(const ManifestContext&) = delete;
  HANDLE get() const { return context_; }

 private:
  HANDLE context_;
};

// Loads comctl32.dll by its bare name while the exe's manifest is active, then looks at where the
// DLL came from.
TEST(ExeResources, ManifestBindsCommonControls6) {
  const ManifestContext context;
  ASSERT_NE(context.get(), INVALID_HANDLE_VALUE)
      << "the loader rejects the manifest, error " << GetLastError();
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(context.get(), &cookie));
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  // Deactivated before the next assertion, since a failed ASSERT returns at once and would leave
  // the context active on this thread.
  DeactivateActCtx(0, cookie);
  ASSERT_NE(controls, nullptr) << "error " << GetLastError();
  std::array<wchar_t, MAX_PATH> path{};
  // The path has to be read before FreeLibrary, after which the handle may no longer be valid.
  GetModuleFileNameW(controls, path.data(), static_cast<DWORD>(path.size()));
  FreeLibrary(controls);
  // Version 6 lives in the side-by-side store, not in System32 with version 5.
  EXPECT_NE(lower(path.data()).find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
            std::wstring::npos)
      << "comctl32.dll resolved to " << morvex::base::to_utf8(path.data());
}

// Reads the setting back through Windows, so it also has to sit in the right XML namespace of the
// manifest.
TEST(ExeResources, ManifestAsksForPerMonitorDpiAwareness) {
  const ManifestContext context;
  ASSERT_NE(context.get(), INVALID_HANDLE_VALUE) << "error " << GetLastError();
  std::array<wchar_t, 128> value{};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxSettingsW(0, context.get(),
                                   L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                   L"dpiAwareness", value.data(), value.size(), &written))
      << "error " << GetLastError();
  // The whole text is compared, so the order and the space after the comma count.
  EXPECT_EQ(std::wstring(value.data()), L"PerMonitorV2, PerMonitor");
}

}  // namespace

int main(int argc, char** argv) {
  // Removes GoogleTest's own flags from argv, so the count below sees only the program name and
  // the exe's path.
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s morvex-installer.exe\n", argv[0]);
    return 2;
  }
  installer = widen(argv[1]);
  return RUN_ALL_TESTS();
}
