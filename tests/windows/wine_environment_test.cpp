// The wine run needs wine and the cross-built dosfx.exe; without either
// every case is skipped (under CI=true that is a failure instead).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

class WineThere : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* ci = std::getenv("CI");
        const bool in_ci = ci != nullptr && std::strcmp(ci, "true") == 0;
        std::error_code ec;
        const bool exe = std::filesystem::exists(DOSFX_WINDOWS_EXE, ec);
        const bool wine = std::system("command -v wine >/dev/null 2>&1") == 0;
        if (exe && wine) return;
        const char* why = !wine ? "wine is not installed" : DOSFX_WINDOWS_EXE " is missing (scripts/test.sh builds it)";
        if (in_ci) FAIL() << why;
        GTEST_SKIP() << why;
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new WineThere);

}  // namespace
