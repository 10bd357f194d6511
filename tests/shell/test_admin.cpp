/*
 * Checks storing and matching an administrator code, first by direct library calls, then through
 * the vantrel-admin-code program. Each test has its own empty TempDir, so no code is stored at its
 * start. The command tests feed the program through files and shell redirection, look at its exit
 * status and error output, and confirm the result with admin_code_matches, so program and library
 * must agree on the file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "shell/admin.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::TempDir;

namespace {

// Library calls get the folder with a trailing slash, while run_admin_code passes it without one;
// both forms must lead to the same file.
std::string folder(const TempDir& dir) {
  return dir.path().string() + "/";
}

// Runs the vantrel-admin-code command with `input` on its standard input.
int run_admin_code(const TempDir& dir, const std::string& input) {
  test::write_file(dir / "input.txt", input);
  // The single quotes keep a path with spaces as one shell word.
  std::string command = std::string("'") + VANTREL_BIN_DIR + "/vantrel-admin-code' '" +
                        dir.path().string() + "' < '" + (dir / "input.txt").string() + "' 2> '" +
                        (dir / "err.txt").string() + "'";
  int status = std::system(command.c_str());
  // std::system gives a wait status, not the exit code. A shell that did not exit normally gives
  // -1, which matches neither the 0 nor the 1 the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(AdminCode, OnlyTheStoredCodeMatches) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(store_admin_code("qwertzui", folder(dir), error)) << error;
  const std::string stored = test::read_file(dir / kAdminCodeFile);
  EXPECT_EQ(stored.find("qwertzui"), std::string::npos);

  EXPECT_TRUE(admin_code_matches("qwertzui", folder(dir)));
  for (const char* value :
       {"", "QWERTZUI", "Qwertzui", "qwertzu", "qwertzuii", "qwertzuj", "qwertzui ", " qwertzui"})
    EXPECT_FALSE(admin_code_matches(value, folder(dir))) << value;

  // A second code replaces the first; each store has its own salt.
  ASSERT_TRUE(store_admin_code("qwertzui", folder(dir), error));
  EXPECT_NE(test::read_file(dir / kAdminCodeFile), stored);
  ASSERT_TRUE(store_admin_code("asdfghjk", folder(dir), error));
  EXPECT_FALSE(admin_code_matches("qwertzui", folder(dir)));
  EXPECT_TRUE(admin_code_matches("asdfghjk", folder(dir)));
}

TEST(AdminCode, OnlyEightLowerCaseLettersCanBeStored) {
  TempDir dir;
  for (const char* code : {"", "abcdefg", "abcdefghi", "abcdEfgh", "abcd1fgh", "abcd fgh",
                           "abcd\xE9"
                           "fgh",
                           "abcdefg\n"}) {
    std::string error;
    EXPECT_FALSE(store_admin_code(code, folder(dir), error)) << code;
    // The empty code is left out because find("") returns 0, never npos.
    if (*code) {
      EXPECT_EQ(error.find(code), std::string::npos);  // never echoed
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / kAdminCodeFile));
}

TEST(AdminCode, NoUsableFileMeansNoAdministrator) {
  TempDir dir;
  EXPECT_FALSE(admin_code_matches("abcdefgh", folder(dir)));
  std::string error;
  ASSERT_TRUE(store_admin_code("abcdefgh", folder(dir), error));
  const std::string good = test::read_file(dir / kAdminCodeFile);
  // Spoiled files: empty, the bare code, the first half of a good file, a good file with its first
  // word replaced, and one with an extra word at its end.
  for (const std::string& bad :
       {std::string(), std::string("abcdefgh\n"), good.substr(0, good.size() / 2),
        "scrypt" + good.substr(good.find(' ')), good.substr(0, good.size() - 1) + " extra\n"}) {
    test::write_file(dir / kAdminCodeFile, bad);
    EXPECT_FALSE(admin_code_matches("abcdefgh", folder(dir))) << bad;
  }
}

TEST(AdminCodeCommand, StoresACodeFromStandardInput) {
  TempDir dir;
  EXPECT_EQ(run_admin_code(dir, "zyxwvuts\n"), 0) << test::read_file(dir / "err.txt");
  EXPECT_TRUE(admin_code_matches("zyxwvuts", folder(dir)));
  EXPECT_EQ(test::read_file(dir / "err.txt").find("zyxwvuts"), std::string::npos);
}

TEST(AdminCodeCommand, RefusesAnythingElseAndKeepsTheOldCode) {
  TempDir dir;
  ASSERT_EQ(run_admin_code(dir, "zyxwvuts\r\n"), 0);
  const std::string stored = test::read_file(dir / kAdminCodeFile);
  for (const char* input : {"", "\n", "ZYXWVUTS\n", "zyxw vuts\n", "zyxwvutsr\n", "zyx1vuts\n"}) {
    EXPECT_EQ(run_admin_code(dir, input), 1) << input;
    // Comparing the whole file also shows a needless second store of the same code, since a new
    // salt would change the text.
    EXPECT_EQ(test::read_file(dir / kAdminCodeFile), stored) << input;
  }
  EXPECT_TRUE(admin_code_matches("zyxwvuts", folder(dir)));
}
