// Loads the built module by path, as a host that discovers it at run time
// would, and reads the identity texts by their plain names.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <utility>

#include "identity_forms.hpp"

namespace {

// Checks a shared library's version, build date and relative path through dlopen and dlsym. The
// fixture opens the library before each of its tests and closes it afterwards; readText copies a
// text into a std::string while the library is still open, so the result does not depend on its
// memory. The format checkers are also tried on fixed samples without the library, since the
// fixture's tests rely on their verdicts. The last test manages its own handles and compares
// thread counts of the process.
const char* const kModulePath = ZORVANE_MODULE_PATH;

// Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole string is
// returned.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

int threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) {
      // Skips the eight characters of "Threads:"; stoi passes over the blanks before the number.
      return std::stoi(line.substr(8));
    }
  }
  return -1;
}

// Each identity symbol is a pointer variable; dlsym gives its address.
std::string readText(void* module, const char* name) {
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) {
    ADD_FAILURE() << name << " not found: " << dlerror();
    return {};
  }
  const char* text = *static_cast<const char* const*>(symbol);
  EXPECT_NE(text, nullptr) << name;
  // EXPECT_NE does not stop the function, so null must be handled before building the string.
  return text == nullptr ? std::string() : std::string(text);
}

class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load, not a later
    // call.
    module = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there is no handle to close.
    if (module != nullptr) {
      EXPECT_EQ(dlclose(module), 0);
    }
  }
  void* module = nullptr;
};

TEST(IdentityForms, AcceptExactlyTheDocumentedForms) {
  const std::pair<const char*, bool> versions[] = {
      {"0.1.0.0", true}, {"10.20.30.40", true}, {"0.1.0", false}, {"0.1.0.0.", false},
      {"0.1..0", false}, {"v0.1.0.0", false},   {"", false}};
  for (const auto& [text, valid] : versions)
    EXPECT_EQ(identity_forms::isFourDottedNumbers(text), valid) << '"' << text << '"';
  const std::pair<const char*, bool> dates[] = {{"Dec 2 2026", true},   {"Jan 31 1999", true},
                                                {"Dec  2 2026", false}, {"Dec 02 2026", false},
                                                {"Dez 2 2026", false},  {"Dec 2 26", false},
                                                {"Dec 2 2026 ", false}, {"Dec 123 2026", false}};
  for (const auto& [text, valid] : dates)
    EXPECT_EQ(identity_forms::isBuildDate(text), valid) << '"' << text << '"';
}

TEST_F(LoadedModule, VersionIsFourDottedNumbers) {
  const std::string version = readText(module, "zorvane_version");
  EXPECT_TRUE(identity_forms::isFourDottedNumbers(version)) << version;
  EXPECT_EQ(version, ZORVANE_EXPECTED_VERSION);
}

TEST_F(LoadedModule, BuildDateHasSingleBlanks) {
  const std::string date = readText(module, "zorvane_build_date");
  EXPECT_TRUE(identity_forms::isBuildDate(date)) << '"' << date << '"';
}

TEST_F(LoadedModule, RelativePathEndsInTheModulesOwnFileName) {
  const std::string path = readText(module, "zorvane_relative_path");
  // Must stop the test here, because front() on an empty string is undefined.
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path.front(), '/') << "the path is relative to the installation root";
  EXPECT_EQ(fileName(path), fileName(kModulePath)) << path;
}

TEST(ModuleLoading, RepeatedLoadAndUnloadStartsNoThread) {
  const int threadsBefore = threadCount();
  // Rules out -1, since two failed reads would otherwise compare equal at the end.
  ASSERT_GT(threadsBefore, 0);
  for (int i = 0; i < 100; ++i) {
    void* module = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    ASSERT_NE(dlsym(module, "zorvane_version"), nullptr);
    ASSERT_EQ(dlclose(module), 0);
  }
  EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace
