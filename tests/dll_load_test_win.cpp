// Loads zorvane.dll by its full path with LoadLibrary, as a host that finds it
// at run time would, and reads the identity texts by their plain names with
// GetProcAddress. The test program sits beside the DLL and is not linked
// against it, so FreeLibrary really unloads it.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

// The folder of this program, where the build puts zorvane.dll too.
std::wstring modulePath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"zorvane.dll";
}

int threadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return -1;
  }
  int count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
      ++count;
    }
  }
  CloseHandle(snapshot);
  return count;
}

// Each identity symbol is a pointer variable; GetProcAddress gives its address.
std::string readText(HMODULE module, const char* name) {
  const FARPROC symbol = GetProcAddress(module, name);
  if (symbol == nullptr) {
    ADD_FAILURE() << name << " not found, error " << GetLastError();
    return {};
  }
  const char* const* variable = nullptr;
  static_assert(sizeof(variable) == sizeof(symbol), "data and code addresses differ in size");
  std::memcpy(&variable, &symbol, sizeof(variable));
  const char* text = *variable;
  EXPECT_NE(text, nullptr) << name;
  return text == nullptr ? std::string() : std::string(text);
}

// The loader's record of a loaded module, as far as the field that
// DisableThreadLibraryCalls changes. The layout has been the same on every
// 64-bit Windows and in Wine; the record is recognised by its base address
// and file name before its flags are read, so a different layout fails the
// test instead of reading the wrong field.
struct LoaderEntry {
  LIST_ENTRY inLoadOrderLinks;
  LIST_ENTRY inMemoryOrderLinks;
  LIST_ENTRY inInitializationOrderLinks;
  void* dllBase;
  void* entryPoint;
  ULONG sizeOfImage;
  struct {
    USHORT length;
    USHORT maximumLength;
    wchar_t* buffer;
  } fullDllName, baseDllName;
  ULONG flags;
};
constexpr ULONG kNoThreadNotifications = 0x00040000;

struct LoaderData {
  BYTE reserved[0x10];
  LIST_ENTRY inLoadOrderModuleList;
};

struct ProcessEnvironment {
  BYTE reserved[0x18];
  LoaderData* loaderData;
};

const LoaderEntry* findLoaderEntry(HMODULE module) {
  PROCESS_BASIC_INFORMATION basic{};
  if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic),
                                nullptr) != 0) {
    return nullptr;
  }
  const auto* environment = reinterpret_cast<const ProcessEnvironment*>(basic.PebBaseAddress);
  const LIST_ENTRY* head = &environment->loaderData->inLoadOrderModuleList;
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    const auto* entry = reinterpret_cast<const LoaderEntry*>(link);
    if (entry->dllBase == module) {
      return entry;
    }
  }
  return nullptr;
}

class LoadedDll : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryW(modulePath().c_str());
    ASSERT_NE(module, nullptr) << "LoadLibrary failed, error " << GetLastError();
  }
  void TearDown() override {
    if (module != nullptr) {
      EXPECT_NE(FreeLibrary(module), 0);
    }
  }
  HMODULE module = nullptr;
};

TEST_F(LoadedDll, VersionIsFourDottedNumbers) {
  const std::string version = readText(module, "zorvane_version");
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")))
      << version;
  EXPECT_EQ(version, ZORVANE_EXPECTED_VERSION);
}

TEST_F(LoadedDll, BuildDateHasSingleBlanks) {
  const std::string date = readText(module, "zorvane_build_date");
  EXPECT_TRUE(std::regex_match(
      date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? [0-9]{4}")))
      << '"' << date << '"';
}

TEST_F(LoadedDll, RelativePathIsTheInstalledLocation) {
  EXPECT_EQ(readText(module, "zorvane_relative_path"), "bin\\win64\\zorvane.dll");
}

TEST_F(LoadedDll, EntryPointTurnsOffThreadNotifications) {
  const LoaderEntry* entry = findLoaderEntry(module);
  ASSERT_NE(entry, nullptr) << "zorvane.dll is not in the loader's module list";
  ASSERT_NE(entry->baseDllName.buffer, nullptr);
  const std::wstring name(entry->baseDllName.buffer, entry->baseDllName.length / sizeof(wchar_t));
  ASSERT_EQ(_wcsicmp(name.c_str(), L"zorvane.dll"), 0) << "unexpected loader record layout";
  EXPECT_NE(entry->flags & kNoThreadNotifications, 0u) << std::hex << entry->flags;
}

TEST(DllLoading, RepeatedLoadAndUnloadLeavesNothingBehind) {
  const std::wstring path = modulePath();
  ASSERT_EQ(GetModuleHandleW(L"zorvane.dll"), nullptr) << "loaded before the test";
  const int threadsBefore = threadCount();
  ASSERT_GT(threadsBefore, 0);
  for (int i = 0; i < 100; ++i) {
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << "load " << i << ", error " << GetLastError();
    ASSERT_EQ(readText(module, "zorvane_relative_path"), "bin\\win64\\zorvane.dll");
    ASSERT_NE(FreeLibrary(module), 0) << "unload " << i;
    ASSERT_EQ(GetModuleHandleW(L"zorvane.dll"), nullptr) << "still loaded after unload " << i;
  }
  EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace
