#include "gui/main/frm_load_pgm.h"

#include "gui/main/gui_handlers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <string>

#include "gui/widgets/shown_text.h"
#include "gui/widgets/twips.h"

namespace vantrel {
namespace {

QPointer<FrmLoadPgm> g_window;
// How many operations have begun in the log window.
unsigned long long g_operations_started = 0;

// A line far longer than anyone reads (a runaway comment in a file) would
// hold the box up for minutes: the box shows its start and says how long it
// was. Lengths count Windows-1252 characters, one byte each.
std::string shortened_lines(std::string_view appended) {
  constexpr std::size_t longest = FrmLoadPgm::kLongestLine;
  std::string out;
  while (!appended.empty()) {
    const std::size_t end = std::min(appended.find('\n'), appended.size() - 1) + 1;
    std::string_view line = appended.substr(0, end);
    appended.remove_prefix(end);
    std::size_t body = line.size();
    while (body > 0 && (line[body - 1] == '\n' || line[body - 1] == '\r')) --body;
    if (body <= longest) {
      out.append(line);
      continue;
    }
    out.append(line.substr(0, longest));
    out += "\x85 [line shortened: " + std::to_string(body) + " characters]";  // 0x85: ellipsis
    out.append(line.substr(body));
  }
  return out;
}

// Lines from the log (each ended by CR LF) as the text box takes them: one
// paragraph per line, no empty paragraph after the last.
QString box_lines(std::string_view appended) {
  QString text = from_cp1252(shortened_lines(appended));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

// "0:05", "12:40", "1:02:05".
QString duration_text(qint64 seconds) {
  const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  return h > 0 ? QString::asprintf("%lld:%02lld:%02lld", h, m, s)
               : QString::asprintf("%lld:%02lld", m, s);
}

}  // namespace

QString progress_text(std::size_t done, std::size_t total, const QString& unit, qint64 elapsed_ms) {
  QString text = QString("%1 of %2").arg(done).arg(total);
  if (!unit.isEmpty()) text += ' ' + unit;
  if (elapsed_ms >= 1000 && done > 0 && done < total) {
    // The rest at the rate so far, rounded up to a whole second.
    const double left_ms = static_cast<double>(elapsed_ms) * static_cast<double>(total - done) /
                           static_cast<double>(done);
    text += ", " + duration_text(static_cast<qint64>(left_ms + 999) / 1000) + " left";
  }
  return text;
}

FrmLoadPgm::FrmLoadPgm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("FrmLoadPgm");
  setAttribute(Qt::WA_DeleteOnClose);
  // A plain top-level window without minimise and maximise buttons.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle("Loading Program");

  Text1 = new QPlainTextEdit(this);
  Text1->setObjectName("Text1");
  // Read, selected and copied, with the mouse or the keys, but not edited.
  Text1->setReadOnly(true);
  // Nobody undoes a log: without the undo stack each line appended costs less.
  Text1->setUndoRedoEnabled(false);
  Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  place(Text1, 240, 240, 6015, 3015);

  // Under the text box, for the operations that know their total.
  progress_bar_ = new QProgressBar(this);
  progress_bar_->setObjectName("progress_bar");
  place(progress_bar_, 240, 3315, 6015, 240);
  progress_bar_->hide();

  resize(twips_x(6555), twips_y(3690));
  move(twips_x(5130), twips_y(4395));
}

void FrmLoadPgm::start(const std::string& caption) {
  ++g_operations_started;
  setWindowTitle(from_cp1252(caption));
  progress_bar_->hide();
  progress_bar_->reset();
  unit_.clear();
  counting_.invalidate();
  replace_on_update_ = true;
  if (isVisible()) {
    raise();  // reused: brought to the front
  } else {
    show();
    take_window_system_events();
  }
  since_paint_.invalidate();
}

void FrmLoadPgm::take_window_system_events() {
  // A window just shown can paint only once the window system has mapped
  // it, and a window uncovered (by a closed file dialog) only once it has
  // been told so: both come through the event loop.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::ExcludeSocketNotifiers |
                                  QEventLoop::X11ExcludeTimers);
}

void FrmLoadPgm::update(std::string_view appended) {
  const QString lines = box_lines(appended);
  if (replace_on_update_) {
    // The first update of an operation replaces what an earlier one left.
    text_.assign(appended);
    Text1->setPlainText(lines);
    replace_on_update_ = false;
  } else if (!appended.empty()) {
    text_.append(appended);
    // The operations only set the text; the view stays where it was.
    QScrollBar* bar = Text1->verticalScrollBar();
    const int at = bar->value();
    Text1->appendPlainText(lines);
    bar->setValue(at);
  }
  text_changed_ = true;
  paint_if_due();
}

void FrmLoadPgm::count_begins(std::string_view unit) {
  unit_ = from_cp1252(unit);
  counting_.start();
}

void FrmLoadPgm::progress(std::size_t done, std::size_t total) {
  if (!counting_.isValid()) counting_.start();
  done_ = std::min(done, total);
  total_ = total;
  // The bar counts in int; scale totals that do not fit.
  std::size_t scale = total / INT_MAX + 1;
  progress_bar_->setRange(0, static_cast<int>(total / scale));
  progress_bar_->setValue(static_cast<int>(done_ / scale));
  show_count(true);
  progress_bar_->show();
  bar_changed_ = true;
  paint_if_due();
}

void FrmLoadPgm::count_ends(bool complete) {
  // Whatever its end, nothing is left to wait for: no time left. A failed
  // count keeps its bar where it got to.
  (void)complete;
  if (progress_bar_->isHidden()) return;
  show_count(false);
  bar_changed_ = true;
  paint_if_due();
}

void FrmLoadPgm::show_count(bool with_time_left) {
  const qint64 elapsed = with_time_left && counting_.isValid() ? counting_.elapsed() : 0;
  // Words and digits only: no %p, %v or %m for the bar to fill in.
  progress_bar_->setFormat(progress_text(done_, total_, unit_, elapsed));
}

void FrmLoadPgm::paint_if_due() {
  // The text box and the bar ask for their own paints as they change; these
  // are done at once when the last paint is long enough ago, else by the
  // event loop once the operation ends. Only what changed is painted: a new
  // percentage repaints the bar, not the whole log.
  if (since_paint_.isValid() && since_paint_.elapsed() < kPaintInterval) return;
  // The other windows are painted too (the main window under a file dialog
  // just closed), not only this one.
  take_window_system_events();
  if (text_changed_) Text1->viewport()->repaint();
  if (bar_changed_) progress_bar_->repaint();
  text_changed_ = bar_changed_ = false;
  since_paint_.start();
}

void FrmLoadPgm::flush() {
  // The program is about to end: the count is over.
  if (!progress_bar_->isHidden()) show_count(false);
  text_changed_ = true;
  bar_changed_ = progress_bar_->isVisible();
  since_paint_.invalidate();
  paint_if_due();
}

void FrmLoadPgm::update_from_another_thread(std::string_view appended) {
  keep_log_lines_not_shown(appended);
}

void FrmLoadPgm::closeEvent(QCloseEvent* event) {
  // Caption and text go with the window; the next use makes a new one.
  if (g_window == this) g_window = nullptr;
  QWidget::closeEvent(event);
}

FrmLoadPgm& frm_load_pgm() {
  if (!g_window) g_window = new FrmLoadPgm();
  return *g_window;
}

void with_log_in_front(const std::function<void()>& operation) {
  const unsigned long long before = g_operations_started;
  operation();
  if (g_operations_started == before || !g_window || !g_window->isVisible()) return;
  g_window->raise();
  g_window->activateWindow();
}

}  // namespace vantrel
