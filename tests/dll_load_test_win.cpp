// Loads zorvane.dll by its full path with LoadLibrary, as a host that finds it
// at run time would, and reads the identity texts by their plain names with
// GetProcAddress. The test program sits beside the DLL and is not linked
// against it, so FreeLibrary really unloads it.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "identity_forms.hpp"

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

// Each identity symbol is a pointer variable; GetProcAddress gives its
// address, typed as a function address.
const char* const* findText(HMODULE module, const char* name) {
  const FARPROC symbol = GetProcAddress(module, name);
  const char* const* variable = nullptr;
  static_assert(sizeof(variable) == sizeof(symbol), "data and code addresses differ in size");
  std::memcpy(&variable, &symbol, sizeof(variable));
  return variable;
}

std::string readText(HMODULE module, const char* name) {
  const char* const* variable = findText(module, name);
  if (variable == nullptr) {
    ADD_FAILURE() << name << " not found, error " << GetLastError();
    return {};
  }
  const char* text = *variable;
  EXPECT_NE(text, nullptr) << name;
  return text == nullptr ? std::string() : std::string(text);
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
  EXPECT_TRUE(identity_forms::isFourDottedNumbers(version)) << version;
  EXPECT_EQ(version, ZORVANE_EXPECTED_VERSION);
}

TEST_F(LoadedDll, BuildDateHasSingleBlanks) {
  const std::string date = readText(module, "zorvane_build_date");
  EXPECT_TRUE(identity_forms::isBuildDate(date)) << '"' << date << '"';
}

TEST_F(LoadedDll, RelativePathIsTheInstalledLocation) {
  EXPECT_EQ(readText(module, "zorvane_relative_path"), "bin\\win64\\zorvane.dll");
}

// Threads that start and end while the module is loaded pass through its
// entry point and the runtime's thread callbacks; each must leave the module
// usable and the texts unchanged.
TEST_F(LoadedDll, ThreadsStartAndEndWhileLoaded) {
  const int threadsBefore = threadCount();
  ASSERT_GT(threadsBefore, 0);
  const char* const* version = findText(module, "zorvane_version");
  ASSERT_NE(version, nullptr);
  const std::string expected = *version;

  struct Work {
    const char* const* version;
    std::string seen;
  };
  Work work[8];
  HANDLE threads[8];
  for (int i = 0; i < 8; ++i) {
    work[i].version = version;
    threads[i] = CreateThread(
        nullptr, 0,
        [](void* argument) -> DWORD {
          auto* item = static_cast<Work*>(argument);
          item->seen = *item->version;
          return 0;
        },
        &work[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr) << "CreateThread, error " << GetLastError();
  }
  ASSERT_EQ(WaitForMultipleObjects(8, threads, TRUE, 10000), WAIT_OBJECT_0);
  for (int i = 0; i < 8; ++i) {
    CloseHandle(threads[i]);
    EXPECT_EQ(work[i].seen, expected) << "thread " << i;
  }
  EXPECT_EQ(readText(module, "zorvane_version"), expected);
  EXPECT_EQ(threadCount(), threadsBefore);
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
