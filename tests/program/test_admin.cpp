#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>

#include "core/common/app_paths.h"
#include "core/program/admin.h"
#include "core/program/admin_crypto.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::TempDir;

namespace {

// A file the program wrote, its line ends as on Linux.
std::string text_of(const std::filesystem::path& path) {
  std::string text = test::read_file(path);
  std::erase(text, '\r');
  return text;
}

std::string folder(const TempDir& dir) {
  return dir.path().string() + "/";
}

// Runs the vantrel-admin-code command with `input` on its standard input.
int run_admin_code(const TempDir& dir, const std::string& input) {
  test::write_file(dir / "input.txt", input);
#ifdef _WIN32
  // cmd takes the outer quotes off a line that starts with one; the program
  // lies beside this one.
  const std::string command = "\"\"" + program_dir() + "vantrel-admin-code.exe\" \"" +
                              dir.path().string() + "\" < \"" + (dir / "input.txt").string() +
                              "\" 2> \"" + (dir / "err.txt").string() + "\"\"";
  return std::system(command.c_str());
#else
  std::string command = std::string("'") + VANTREL_BIN_DIR + "/vantrel-admin-code' '" +
                        dir.path().string() + "' < '" + (dir / "input.txt").string() + "' 2> '" +
                        (dir / "err.txt").string() + "'";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string hex_of(const unsigned char* data, std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i)
    s += "0123456789abcdef"[data[i] >> 4], s += "0123456789abcdef"[data[i] & 15];
  return s;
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
    EXPECT_EQ(test::read_file(dir / kAdminCodeFile), stored) << input;
  }
  EXPECT_TRUE(admin_code_matches("zyxwvuts", folder(dir)));
}

// A key that someone else could have planted is not trusted: administrator
// mode stays off, as without a key.
TEST(AdminCode, AKeyOthersMayWriteOrALinkIsNotTrusted) {
  TempDir dir, elsewhere;
  std::string error;
  ASSERT_TRUE(store_admin_code("abcdefgh", folder(dir), error)) << error;
  const std::filesystem::path key = dir / kAdminCodeFile;
  EXPECT_EQ(admin_key_distrust(folder(dir)), "");
#ifndef _WIN32
  for (mode_t mode : {0620, 0602, 0666}) {
    ASSERT_EQ(chmod(key.c_str(), mode), 0);
    EXPECT_FALSE(admin_code_matches("abcdefgh", folder(dir))) << std::oct << mode;
    EXPECT_EQ(admin_key_distrust(folder(dir)),
              "the key file " + key.string() + " may be written by others")
        << std::oct << mode;
  }
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
#endif
  EXPECT_TRUE(admin_code_matches("abcdefgh", folder(dir)));
  std::filesystem::rename(key, elsewhere / kAdminCodeFile);
  std::error_code ec;
  std::filesystem::create_symlink(elsewhere / kAdminCodeFile, key, ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  EXPECT_FALSE(admin_code_matches("abcdefgh", folder(dir)));
  EXPECT_EQ(admin_key_distrust(folder(dir)),
            "the key file " + key.string() + " is a symbolic link");
}

// Its owner may rewrite a key at will, whatever its mode says: a key that
// belongs neither to the user who runs the program nor to the system's
// administrator is not trusted either.
TEST(AdminCode, AKeyOfAnotherUserIsNotTrusted) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps a file's owner in its access list; the key's folder guards it";
#else
  TempDir dir;
  std::string error;
  ASSERT_TRUE(store_admin_code("abcdefgh", folder(dir), error)) << error;
  const std::filesystem::path key = dir / kAdminCodeFile;
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  if (chown(key.c_str(), other, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "giving a file away needs privileges";
  EXPECT_FALSE(admin_code_matches("abcdefgh", folder(dir)));
  EXPECT_EQ(admin_key_distrust(folder(dir)),
            "the key file " + key.string() + " belongs to another user");
  ASSERT_EQ(chown(key.c_str(), 0, static_cast<gid_t>(-1)), 0);
  EXPECT_TRUE(admin_code_matches("abcdefgh", folder(dir)));
  EXPECT_EQ(admin_key_distrust(folder(dir)), "");
#endif
}

namespace {

// A key line with a true hash of `code` at `iterations`.
std::string key_line(const std::string& code, int iterations) {
  const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned char hash[32];
  EXPECT_TRUE(admin_crypto::pbkdf2_sha256(code, salt, sizeof salt, iterations, hash, sizeof hash));
  return "pbkdf2-sha256 " + std::to_string(iterations) + " " + hex_of(salt, sizeof salt) + " " +
         hex_of(hash, sizeof hash) + "\n";
}

}  // namespace

// The key lines above are made with the product's own PBKDF2: published
// answers show that it is PBKDF2 with HMAC-SHA-256 on OpenSSL and on
// Windows' CNG alike, for one block, for several, and for a long run.
TEST(AdminCrypto, Pbkdf2Sha256GivesThePublishedAnswers) {
  struct Vector {
    const char* secret;
    const char* salt;
    int iterations;
    std::size_t size;
    const char* hex;
  };
  const Vector vectors[] = {{"password", "salt", 1, 32,
                             "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
                            {"password", "salt", 4096, 32,
                             "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
                            {"passwd", "salt", 1, 64,
                             "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                             "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
                            {"Password", "NaCl", 80000, 64,
                             "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                             "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"}};
  for (const Vector& v : vectors) {
    unsigned char out[64] = {};
    const std::string salt = v.salt;
    ASSERT_TRUE(admin_crypto::pbkdf2_sha256(v.secret,
                                            reinterpret_cast<const unsigned char*>(salt.data()),
                                            salt.size(), v.iterations, out, v.size))
        << v.secret;
    EXPECT_EQ(hex_of(out, v.size), v.hex) << v.secret << " " << v.iterations;
  }
}

// Four times the writer's 600,000 is the most a key may ask: more is refused
// unhashed, so a planted key cannot stall every start.
TEST(AdminCode, TheIterationCountIsCapped) {
  TempDir dir;
  test::write_file(dir / kAdminCodeFile, key_line("abcdefgh", 2400000));
  EXPECT_TRUE(admin_code_matches("abcdefgh", folder(dir)));
  test::write_file(dir / kAdminCodeFile, key_line("abcdefgh", 2400001));
  EXPECT_FALSE(admin_code_matches("abcdefgh", folder(dir)));
}

TEST(AdminCode, TheKeyIsForItsOwnerAloneWhateverTheMask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no mode bits; the folder's access list applies";
#else
  TempDir dir;
  std::string error;
  const mode_t old_mask = umask(0);
  const bool stored = store_admin_code("abcdefgh", folder(dir), error);
  umask(old_mask);
  ASSERT_TRUE(stored) << error;
  struct stat st {};
  ASSERT_EQ(stat((dir / kAdminCodeFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(admin_code_matches("abcdefgh", folder(dir)));
#endif
}

TEST(AdminCodeCommand, AKeyThatCannotBeWrittenChangesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / kAdminCodeFile);
  EXPECT_EQ(run_admin_code(dir, "zyxwvuts\n"), 1);
  EXPECT_EQ(text_of(dir / "err.txt"), "vantrel-admin-code: cannot replace the file " +
                                          (dir / kAdminCodeFile).string() +
                                          ": it is not a regular file; nothing was changed.\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / kAdminCodeFile));
  std::filesystem::remove(dir / kAdminCodeFile);
  ASSERT_EQ(run_admin_code(dir, "zyxwvuts\n"), 0);
  EXPECT_TRUE(admin_code_matches("zyxwvuts", folder(dir)));
#ifndef _WIN32
  // A key others may write is replaced by a trusted one, and said so.
  ASSERT_EQ(chmod((dir / kAdminCodeFile).c_str(), 0666), 0);
  ASSERT_EQ(run_admin_code(dir, "abcdefgh\n"), 0);
  EXPECT_NE(test::read_file(dir / "err.txt")
                .find("the key file " + (dir / kAdminCodeFile).string() +
                      " may be written by others, so administrator mode was off"),
            std::string::npos)
      << test::read_file(dir / "err.txt");
  EXPECT_TRUE(admin_code_matches("abcdefgh", folder(dir)));
#endif
}

#ifndef _WIN32
namespace {

// Runs vantrel-admin-code on a pseudo-terminal, answering each of its two
// questions with a line; returns its exit status and puts what it wrote on
// the terminal in `shown`.
int run_on_terminal(const TempDir& dir, const std::string& first, const std::string& second,
                    std::string& shown) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const std::string program = std::string(VANTREL_BIN_DIR) + "/vantrel-admin-code";
    execl(program.c_str(), program.c_str(), dir.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  shown.clear();
  // Answers only once asked: the question turns echo off and drops what was
  // typed before it.
  auto read_until = [&](const std::string& text) {
    char buffer[256];
    while (shown.find(text) == std::string::npos) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };
  if (read_until("Administrator code")) {
    (void)!write(master, (first + "\n").data(), first.size() + 1);
    if (read_until("The same code again")) {
      (void)!write(master, (second + "\n").data(), second.size() + 1);
    }
  }
  read_until("\x04never");  // to the end of its output
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace
#else
namespace {

constexpr int kNoConsole = -2;

// The console's whole screen buffer as text.
std::string screen_text(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return {};
  std::wstring wide(static_cast<std::size_t>(info.dwSize.X) * info.dwSize.Y, L' ');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(out, wide.data(), static_cast<DWORD>(wide.size()), COORD{0, 0}, &got);
  std::string text;
  for (DWORD i = 0; i < got; ++i) text += wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
  return text;
}

// Types `line` and Enter into the console, as keys.
void type_line(HANDLE in, const std::string& line) {
  for (char c : line + "\r") {
    INPUT_RECORD keys[2] = {};
    for (int k = 0; k < 2; ++k) {
      keys[k].EventType = KEY_EVENT;
      keys[k].Event.KeyEvent.bKeyDown = k == 0;
      keys[k].Event.KeyEvent.wRepeatCount = 1;
      keys[k].Event.KeyEvent.wVirtualKeyCode = c == '\r' ? VK_RETURN : 0;
      keys[k].Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(c);
    }
    DWORD written = 0;
    WriteConsoleInputW(in, keys, 2, &written);
  }
}

// Runs vantrel-admin-code in a console of its own, answering each of its two
// questions with typed keys; returns its exit status (kNoConsole when no
// console could be had: wine makes one only on a display) and puts what the
// console shows in `shown`.
int run_on_terminal(const TempDir& dir, const std::string& first, const std::string& second,
                    std::string& shown) {
  std::wstring command = L"\"" + std::filesystem::path(program_dir()).wstring() +
                         L"vantrel-admin-code.exe\" \"" + dir.path().wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &process))
    return -1;
  FreeConsole();
  bool attached = false;
  for (int i = 0; i < 100 && !attached; ++i) {
    attached = AttachConsole(process.dwProcessId);
    if (!attached) Sleep(50);
  }
  int status = kNoConsole;
  if (attached) {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    // Without a display wine's console has no screen to read.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const bool screen = GetConsoleScreenBufferInfo(out, &info);
    // Answers only once asked, as a person does.
    auto wait_for = [&](const std::string& text) {
      for (int i = 0; i < 600; ++i) {
        if (screen_text(out).find(text) != std::string::npos) return true;
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) return false;
      }
      return false;
    };
    if (!screen) {
      TerminateProcess(process.hProcess, 99);
    } else if (wait_for("Administrator code")) {
      type_line(in, first);
      if (wait_for("The same code again")) type_line(in, second);
    }
    WaitForSingleObject(process.hProcess, 30000);
    shown = screen_text(out);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    status = screen ? static_cast<int>(code) : kNoConsole;
    CloseHandle(in);
    CloseHandle(out);
    FreeConsole();
  } else {
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return status;
}

}  // namespace
#endif

TEST(AdminCodeCommand, OnATerminalTheCodeIsAskedTwiceWithoutEcho) {
  TempDir dir;
  std::string shown;
  const int status = run_on_terminal(dir, "zyxwvuts", "zyxwvuts", shown);
#ifdef _WIN32
  if (status == kNoConsole) GTEST_SKIP() << "wine makes a console only on a display";
#endif
  ASSERT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("The same code again"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("zyxwvuts"), std::string::npos) << shown;
  EXPECT_TRUE(admin_code_matches("zyxwvuts", folder(dir)));
  const std::string stored = test::read_file(dir / kAdminCodeFile);

  EXPECT_EQ(run_on_terminal(dir, "abcdefgh", "abcdefgj", shown), 1) << shown;
  EXPECT_NE(shown.find("The two entries differ; nothing was changed."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("abcdefg"), std::string::npos) << shown;
  EXPECT_EQ(test::read_file(dir / kAdminCodeFile), stored);
}
