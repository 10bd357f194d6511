// vantrel-admin-code: sets the administrator code. It reads the code from
// standard input (without echo on a terminal) and stores only its salted
// hash beside the program, where the window program looks for it.
//
//   vantrel-admin-code [FOLDER]
//
// FOLDER defaults to the folder that holds this command. Delete the file
// vantrel-admin.key there to turn administrator mode off for good.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/common/app_paths.h"
#include "core/program/admin.h"
#include "core/program/admin_input.h"

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
    std::cerr << "usage: vantrel-admin-code [FOLDER] < code\n"
                 "Stores the hash of the administrator code (eight lower-case letters,\n"
                 "read from standard input) in FOLDER (default: this program's folder).\n";
    return 2;
  }
  std::string folder = argc == 2 ? std::string(argv[1]) : vantrel::program_dir();

  std::string code;
  if (!vantrel::read_admin_code(code)) return 1;
  // Said before the key is replaced: why administrator mode was off so far.
  const std::string distrust = vantrel::admin_key_distrust(folder);
  if (!distrust.empty())
    std::cerr << "vantrel-admin-code: " << distrust << ", so administrator mode was off.\n";
  std::string error;
  if (!vantrel::store_admin_code(code, folder, error)) {
    std::cerr << "vantrel-admin-code: " << error << "; nothing was changed.\n";
    return 1;
  }
  std::cerr << "vantrel-admin-code: administrator code stored in "
            << (std::filesystem::path(folder) / vantrel::kAdminCodeFile).string() << "\n";
  return 0;
}
