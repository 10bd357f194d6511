#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <thread>

#include "core/common/file_io.h"
#include "core/common/text.h"
#include "core/editing/picture_file.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}
#endif

// A symbolic link, where this system lets the test make one (Windows asks
// for a privilege or developer mode; wine may have none at all).
bool make_link(const fs::path& to, const fs::path& at) {
  std::error_code ec;
  fs::create_symlink(to, at, ec);
  return !ec;
}

// Every name in the folder, to see that no temporary file stays behind.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Things where a file is expected. Made in `dir`; false when this system
// does not allow making it (a device node needs privileges).
enum class Odd { folder, fifo, device, link_to_fifo, link_to_zero, link_to_file, dangling_link };

bool make_odd(Odd kind, const fs::path& path, const fs::path& dir) {
  switch (kind) {
    case Odd::folder:
      return fs::create_directory(path);
#ifdef _WIN32
    case Odd::fifo:
    case Odd::device:
    case Odd::link_to_fifo:
    case Odd::link_to_zero:
      return false;  // Windows' devices are its reserved names (WindowsDevices below)
#else
    case Odd::fifo:
      return mkfifo(path.c_str(), 0644) == 0;
    case Odd::device:
      return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;  // as /dev/zero
    case Odd::link_to_fifo:
      return mkfifo((dir / "fifo").c_str(), 0644) == 0 && make_link("fifo", path);
    case Odd::link_to_zero:
      return make_link("/dev/zero", path);
#endif
    case Odd::link_to_file:
      test::write_file(dir / "other.txt", "not to be changed\r\n");
      return make_link("other.txt", path);
    case Odd::dangling_link:
      return make_link("nowhere.cst", path);
  }
  return false;
}

struct OddCase {
  Odd kind;
  const char* name;
};
const OddCase kOddCases[] = {{Odd::folder, "folder"},
                             {Odd::fifo, "FIFO"},
                             {Odd::device, "device node"},
                             {Odd::link_to_fifo, "link to a FIFO"},
                             {Odd::link_to_zero, "link to /dev/zero"}};

#ifdef _WIN32
// Windows opens no folder as a file: it is refused at the open.
const std::pair<std::string, std::string> kNotRegular{"Cannot open the file ", "Permission denied"};
#else
const std::pair<std::string, std::string> kNotRegular{"Cannot read the file ",
                                                      "it is not a regular file"};
#endif

}  // namespace

TEST(ReadWholeFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  for (const OddCase& c : kOddCases) {
    TempDir dir;
    const fs::path path = dir / "image.hex";
    if (!make_odd(c.kind, path, dir.path())) continue;
    std::string bytes = "old", error;
    EXPECT_FALSE(read_whole_file(path, kMaxHexFileSize, bytes, error)) << c.name;
    EXPECT_EQ(error, kNotRegular.first + path.string() + ": " + kNotRegular.second) << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
  }
}

TEST(ReadWholeFile, RefusesASizeBeyondItsLimitBeforeReading) {
  TempDir dir;
  const fs::path path = dir / "zeros.hex";
  test::write_file(path, "");
  fs::resize_file(path, 4096 + 1);  // sparse: nothing is written
  std::string bytes, error;
  EXPECT_FALSE(read_whole_file(path, 4096, bytes, error));
  EXPECT_EQ(error, "Cannot read the file " + path.string() +
                       ": 4097 bytes, more than the 4096 such a file can hold");
  fs::resize_file(path, 4096);
  EXPECT_TRUE(read_whole_file(path, 4096, bytes, error)) << error;
  EXPECT_EQ(bytes, std::string(4096, '\0'));
  // A link to a regular file is read as the file.
  if (make_link("zeros.hex", dir / "link.hex")) {
    EXPECT_TRUE(read_whole_file(dir / "link.hex", 4096, bytes, error)) << error;
  }
}

TEST(WriteFileSafely, ReplacesTheTargetWholeAndLeavesNothingElse) {
  TempDir dir;
  const fs::path target = dir / "pump.cst";
  std::string error;
  ASSERT_TRUE(write_file_safely(target, "first\r\n", FileAccess::keep, error)) << error;
  ASSERT_TRUE(write_file_safely(target, "second\r\n", FileAccess::keep, error)) << error;
  EXPECT_EQ(test::read_file(target), "second\r\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pump.cst"});
}

TEST(WriteFileSafely, FollowsNoLinkPlantedAtATemporaryName) {
  TempDir dir;
  const fs::path target = dir / "pump.cst";
  test::write_file(dir / "victim.txt", "precious\n");
  // The names a writer might take for its temporary file.
  for (const char* planted : {"pump.cst.saving~", "pump.cst.new", "pump.cst~", ".pump.cst"})
    if (!make_link("victim.txt", dir / planted)) GTEST_SKIP() << "no symbolic links here";
  std::string error;
  ASSERT_TRUE(write_file_safely(target, "constants\r\n", FileAccess::keep, error)) << error;
  EXPECT_EQ(test::read_file(dir / "victim.txt"), "precious\n");
  EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
  EXPECT_EQ(test::read_file(target), "constants\r\n");
}

TEST(WriteFileSafely, KeepsTheTargetsPermissionsOrMakesThemOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits; the folder's access list applies";
#else
  TempDir dir;
  const fs::path target = dir / "pump.cst";
  std::string error;
  for (mode_t mode : {0600, 0640, 0664}) {
    test::write_file(target, "old");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_file_safely(target, "new", FileAccess::keep, error)) << error;
    EXPECT_EQ(mode_of(target) & 07777, mode) << std::oct << mode;
  }
  const mode_t old_mask = umask(0);
  ASSERT_TRUE(write_file_safely(target, "key", FileAccess::owner_only, error)) << error;
  EXPECT_EQ(mode_of(target) & 07777, 0600u);
  ASSERT_TRUE(write_file_safely(dir / "fresh.key", "key", FileAccess::owner_only, error));
  EXPECT_EQ(mode_of(dir / "fresh.key") & 07777, 0600u);
  umask(old_mask);
#endif
}

TEST(WriteFileSafely, RefusesATargetThatIsNoRegularFile) {
  std::vector<OddCase> cases(std::begin(kOddCases), std::end(kOddCases));
  cases.push_back({Odd::link_to_file, "link to a file"});
  cases.push_back({Odd::dangling_link, "link to nothing"});
  for (const OddCase& c : cases) {
    TempDir dir;
    const fs::path target = dir / "pump.cst";
    if (!make_odd(c.kind, target, dir.path())) continue;
    const fs::file_type before = fs::symlink_status(target).type();
    // A link is named as such: what it leads to may well be a regular file.
    const std::string reason =
        before == fs::file_type::symlink ? "it is a symbolic link" : "it is not a regular file";
    std::string error;
    EXPECT_FALSE(write_file_safely(target, "constants\r\n", FileAccess::keep, error)) << c.name;
    EXPECT_EQ(error, "cannot replace the file " + target.string() + ": " + reason) << c.name;
    EXPECT_EQ(fs::symlink_status(target).type(), before) << c.name;
    if (c.kind == Odd::link_to_file) {
      EXPECT_EQ(test::read_file(dir / "other.txt"), "not to be changed\r\n");
    }
    for (const std::string& name : names_in(dir.path()))
      EXPECT_TRUE(name == "pump.cst" || name == "fifo" || name == "other.txt") << name;
  }
}

// A file made read-only (chmod a-w; the read-only attribute on Windows) is
// refused with a message that says so and left as it was, whoever writes:
// the rename would replace it all the same (Windows would refuse it as if
// another writer held it, and be retried).
TEST(WriteFileSafely, RefusesAReadOnlyTarget) {
  TempDir dir;
  const fs::path target = dir / "pump.cst";
  const std::string earlier = "Constants file created by Vantrel\r\n:00000001FF\r\n";
  test::write_file(target, earlier);
  constexpr fs::perms kWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(target, kWrite, fs::perm_options::remove);
  std::string error;
  EXPECT_FALSE(write_file_safely(target, "new", FileAccess::keep, error));
  EXPECT_EQ(error, "cannot replace the file " + target.string() + ": it is read-only");
  EXPECT_EQ(test::read_file(target), earlier);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pump.cst"});
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(write_file_safely(target, "new", FileAccess::keep, error)) << error;
  EXPECT_EQ(test::read_file(target), "new");
}

TEST(WriteFileSafely, AFailedWriteLeavesTheEarlierFileByteForByte) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to make a write fail part-way";
#else
  TempDir dir;
  const fs::path target = dir / "pump.cst";
  const std::string earlier = "Constants file created by Vantrel\r\n:00000001FF\r\n";
  test::write_file(target, earlier);
  // A file size limit makes the write fail part-way, even for root.
  struct rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool written = write_file_safely(target, std::string(1000, 'x'), FileAccess::keep, error);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write the file " + target.string() + ": File too large");
  EXPECT_EQ(test::read_file(target), earlier);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pump.cst"});
#endif
}

TEST(WriteFileSafely, TwoWritersAtOnceLeaveOneWholeFile) {
  TempDir dir;
  const fs::path target = dir / "pump.cst";
  const std::string a(20000, 'a'), b(30000, 'b');
  for (int round = 0; round < 40; ++round) {
    bool ok_a = false, ok_b = false;
    std::string error_a, error_b;
    std::thread first([&] { ok_a = write_file_safely(target, a, FileAccess::keep, error_a); });
    std::thread second([&] { ok_b = write_file_safely(target, b, FileAccess::keep, error_b); });
    first.join();
    second.join();
    ASSERT_TRUE(ok_a) << round << ": " << error_a;
    ASSERT_TRUE(ok_b) << round << ": " << error_b;
    const std::string now = test::read_file(target);
    ASSERT_TRUE(now == a || now == b) << round << ": " << now.size() << " bytes";
    ASSERT_EQ(names_in(dir.path()), std::vector<std::string>{"pump.cst"}) << round;
  }
}

// Windows' devices are names it keeps in every folder: a file of such a name
// is the device, in any case and with any extension. Neither the reader nor
// the writer may take one for a file, and the writer leaves nothing behind.
TEST(WindowsDevices, AreNeitherReadNorWritten) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows keeps device names in every folder";
#else
  for (const char* name : {"CON", "NUL", "nul.cst", "COM1", "Com1.cst", "LPT1", "AUX", "PRN"}) {
    TempDir dir;
    const fs::path path = dir / name;
    std::string bytes = "old", error;
    EXPECT_FALSE(read_whole_file(path, kMaxConstantsFileSize, bytes, error)) << name;
    EXPECT_TRUE(bytes.empty()) << name;
    error.clear();
    EXPECT_FALSE(write_file_safely(path, "constants\r\n", FileAccess::keep, error)) << name;
    EXPECT_NE(error.find("the file " + path.string() + ": "), std::string::npos) << error;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{}) << name;
  }
#endif
}

// Whether the file dialogs may start in a folder: asked by making a file
// there, which goes again. Not even root makes a file in /proc.
TEST(FolderTakesNewFiles, AnswersByTryingAndLeavesNothing) {
  TempDir dir;
  test::write_file(dir / "a.cst", "x");
  EXPECT_TRUE(folder_takes_new_files(dir.path()));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.cst"});
  EXPECT_FALSE(folder_takes_new_files(dir / "a.cst"));
  EXPECT_FALSE(folder_takes_new_files(dir / "missing"));
#ifndef _WIN32
  EXPECT_FALSE(folder_takes_new_files("/proc"));
#endif
}

TEST(UnsafeNames, ReservedDeviceNamesInEveryForm) {
  for (const char* name :
       {"CON", "con", "Prn", "AUX", "nul", "COM1", "com9", "LPT1", "lpt9", "CON.def", "aux.txt.bak",
        "NUL.", "COM1...", "LPT3 ", "CON . .", "nul .def", "COM4.", "Con.cst",
        // Superscript digits one to three (Windows-1252) name the same ports,
        // and the console has two names of its own.
        "COM\xB9", "lpt\xB2", "Com\xB3.def", "LPT\xB9 .", "CONIN$", "conout$.def", "Conin$ ."}) {
    EXPECT_TRUE(reserved_device_name(name)) << name;
    EXPECT_FALSE(safe_name_step(name)) << name;
  }
  for (const char* name :
       {"CONSOLE", "CON1", "COM0", "COM10", "LPT", "LPT0", "xNUL", "AUXX.def", "PUMP3", "com",
        "nul_x", "A.CON", "COM\xBC", "COM\xB9\xB9", "CONIN", "CONIN$$", "CONOUT"}) {
    EXPECT_FALSE(reserved_device_name(name)) << name;
    EXPECT_TRUE(safe_name_step(name)) << name;
  }
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "c:", "a\tb", "a\x7F"})
    EXPECT_FALSE(safe_name_step(name)) << name;
}

// Bytes 0x80-0x9F of Windows-1252, from the unit or a file, as the windows
// and the terminal get them (UTF-8), and back for file names. The five
// bytes Windows-1252 leaves undefined stay the C1 controls of their number.
TEST(Windows1252, TheThirtyTwoBytesAbove7F) {
  const char* const utf8[32] = {
      "\u20AC", "\u0081", "\u201A", "\u0192", "\u201E", "\u2026", "\u2020", "\u2021",
      "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "\u008D", "\u017D", "\u008F",
      "\u0090", "\u2018", "\u2019", "\u201C", "\u201D", "\u2022", "\u2013", "\u2014",
      "\u02DC", "\u2122", "\u0161", "\u203A", "\u0153", "\u009D", "\u017E", "\u0178"};
  for (int i = 0; i < 32; ++i) {
    const std::string byte(1, static_cast<char>(0x80 + i));
    EXPECT_EQ(cp1252_to_utf8("a" + byte + "b"), std::string("a") + utf8[i] + "b") << i;
    EXPECT_EQ(utf8_to_cp1252(std::string("a") + utf8[i] + "b"), "a" + byte + "b") << i;
    const std::string name = std::string("/app/") + utf8[i] + ".bmp";
    EXPECT_EQ(path_text(fs::path(std::u8string(name.begin(), name.end()))), "/app/" + byte + ".bmp")
        << i;
#ifdef _WIN32
    // The program folder and the name share the ANSI code page there.
    EXPECT_EQ(picture_path("C:\\app\\", "pics/" + byte + ".bmp"), "C:\\app\\pics\\" + byte + ".bmp")
        << i;
#else
    EXPECT_EQ(picture_path("/app/", "pics\\" + byte + ".bmp"),
              std::string("/app/pics/") + utf8[i] + ".bmp")
        << i;
#endif
  }
  // Beside them, Latin-1 letters and what Windows-1252 cannot hold.
  EXPECT_EQ(cp1252_to_utf8("\xE9\xFF"), "\u00E9\u00FF");
  EXPECT_EQ(utf8_to_cp1252("\u00E9\u00FF\u4E2D"), "\xE9\xFF?");
}

// Bytes that are no UTF-8 (a file name made on a system of another code
// page): each that cannot be shown becomes '?', and every byte after it is
// kept, never taken into the broken sequence.
TEST(Windows1252, BytesThatAreNoTextBecomeAQuestionMarkEach) {
  const std::pair<std::string, std::string> cases[] = {
      {"x\xC4.cst", "x?.cst"},               // a lead byte before a dot
      {"x\xE9.cst", "x?.cst"},               // Latin-1 e acute
      {"x\xF0.cs", "x?.cs"},                 // a four-byte lead byte
      {"x\xE2\x82.c", "x??.c"},              // a sequence cut short
      {"x\x80.c", "x?.c"},                   // a continuation byte alone
      {"x\xC0\xAE.c", "x??.c"},              // an overlong dot is no dot
      {"x\xED\xA0\x80.c", "x???.c"},         // a surrogate
      {"x\xFF", "x?"},                       // a byte no UTF-8 text holds
      {"\xC3\xA9\xE2\x82\xAC", "\xE9\x80"},  // good sequences as they were
  };
  for (const auto& [bytes, shown] : cases) {
    EXPECT_EQ(utf8_to_cp1252(bytes), shown) << shown;
#ifndef _WIN32
    EXPECT_EQ(display_name(fs::path("/data") / bytes), shown) << shown;
#endif
  }
}
