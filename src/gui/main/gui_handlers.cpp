#include "gui/main/gui_handlers.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "core/common/app_paths.h"
#include "core/common/fatal.h"
#include "core/common/interrupt.h"
#include "core/common/message.h"
#include "core/common/progress_log.h"
#include "core/common/text.h"
#include "core/common/waiting.h"
#include "core/record/safety_net.h"
#include "gui/main/frm_load_pgm.h"
#include "gui/widgets/shown_text.h"
#include "version.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace vantrel {
namespace {

std::thread::id g_gui_thread;
std::string g_program_path;

// The window a message concerns, which it is shown over: the modal window in
// front (the selection window while an editor loads), else the active
// window, else the main window (at start-up, before it is activated).
QWidget* message_parent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

// A message longer than this carries a name from a file or from the unit
// long enough to make the box taller than the screen.
constexpr qsizetype kLongestShownMessage = 600;

// Messages carry names from the unit and from files: text, never markup. A
// very long one shows its start and its end (where the reason stands), and
// the whole text under the box's details.
void set_message(QMessageBox& box, const std::string& message) {
  const QString text = from_cp1252(message);
  box.setTextFormat(Qt::PlainText);
  if (text.size() <= kLongestShownMessage) {
    box.setText(text);
    return;
  }
  box.setText(text.left(kLongestShownMessage / 2) + QStringLiteral(" \u2026 ") +
              text.right(kLongestShownMessage / 4));
  box.setDetailedText(text);
}

void show_box(QMessageBox::Icon icon, const std::string& message) {
  QMessageBox box(icon, kProgramTitle, QString(), QMessageBox::Ok, message_parent());
  set_message(box, message);
  box.exec();
}

// The lines a stuck operation logged that its log window could not show.
std::mutex g_not_shown_mutex;
std::string g_not_shown;

void show_fatal_box(const std::string& message, const std::string& log_lines) {
  QMessageBox box(QMessageBox::Critical, kProgramTitle, QString(), QMessageBox::Ok,
                  message_parent());
  set_message(box, message);
  if (!log_lines.empty()) {
    const QString shown = from_cp1252(log_lines);
    box.setDetailedText(
        box.detailedText().isEmpty() ? shown : box.detailedText() + QStringLiteral("\n\n") + shown);
    box.setInformativeText(QStringLiteral("The log's last lines are under Show Details."));
  }
  // For tests that run the program unattended: the box closes itself.
  const std::string close_after = env_value(kCloseFatalBoxVariable);
  if (!close_after.empty())
    QTimer::singleShot(std::atoi(close_after.c_str()), &box, &QMessageBox::accept);
  box.exec();
}

#ifdef _WIN32
std::wstring wide_text(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
  return text;
}
#endif

// The GUI thread is stuck (in a driver call that never returns), so no
// widget can be shown from here: the message box comes from the system, or
// from a second copy of the program that shows only the box.
void show_fatal_box_elsewhere(const std::string& message, const std::string& log_lines) {
#ifdef _WIN32
  const std::string text = log_lines.empty() ? message : message + "\r\n\r\n" + log_lines;
  MessageBoxW(nullptr, wide_text(cp1252_to_utf8(text)).c_str(), wide_text(kProgramTitle).c_str(),
              MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
#else
  if (g_program_path.empty()) return;
  char* argv[] = {g_program_path.data(), const_cast<char*>(kFatalBoxOption),
                  const_cast<char*>(message.c_str()),
                  log_lines.empty() ? nullptr : const_cast<char*>(log_lines.c_str()), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, g_program_path.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
#endif
}

[[noreturn]] void fatal_box(const std::string& message) {
  // With the safety net on, the operation the unit ended goes into the
  // record as failed, with its log so far.
  record_interrupted_operation(message);
  // On standard error as well, for whoever started the program from a shell.
  std::fprintf(stderr, "%s\n", cp1252_to_utf8(message).c_str());
  std::fflush(stderr);
  if (std::this_thread::get_id() == g_gui_thread)
    show_fatal_box(message, {});
  else
    show_fatal_box_elsewhere(message, log_lines_not_shown());
  // Ends at once: no window is asked and the unit is not closed.
  std::_Exit(1);
}

// Ctrl-C or a signal while an operation changes the unit, between two
// exchanges: the log window shows the log so far, the operation is recorded
// as interrupted, and the program ends as the signal ends it.
[[noreturn]] void interrupted(const std::string& message) {
  flush_current_log();
  record_interrupted_operation(message, RecordResult::interrupted);
  std::fprintf(stderr, "%s\n", cp1252_to_utf8(message).c_str());
  end_as_interrupted();
}

void message_box(const std::string& message) {
  show_box(QMessageBox::Warning, message);
}

// While an answer is long in coming: the log window shows the current log
// (done before this), and every window paints what needs painting.
void let_windows_paint() {
  if (std::this_thread::get_id() == g_gui_thread) FrmLoadPgm::take_window_system_events();
}

}  // namespace

void install_gui_handlers() {
  g_gui_thread = std::this_thread::get_id();
  g_program_path = QCoreApplication::applicationFilePath().toStdString();
  set_fatal_handler(fatal_box);
  set_message_handler(message_box);
  handle_interrupts(interrupted);
  set_waiting_hook(let_windows_paint);
}

int show_only_fatal_box(const std::string& message, const std::string& log_lines) {
  show_fatal_box(message, log_lines);
  return 1;
}

void keep_log_lines_not_shown(std::string_view appended) {
  const std::lock_guard<std::mutex> lock(g_not_shown_mutex);
  g_not_shown.append(appended);
}

std::string log_lines_not_shown() {
  const std::lock_guard<std::mutex> lock(g_not_shown_mutex);
  return g_not_shown;
}

}  // namespace vantrel
