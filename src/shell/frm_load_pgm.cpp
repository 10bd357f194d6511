/*
 * Shows the text and progress of long operations in one read-only log window. An operation calls
 * start, then update and progress as it goes; the earlier text stays visible until the first
 * update after start replaces it.
 */
#include "shell/frm_load_pgm.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>

#include "common/text.h"
#include "shell/twips.h"

namespace vantrel {

FrmLoadPgm::FrmLoadPgm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("FrmLoadPgm");
  // Closing deletes the window, which is what lets frm_load_pgm notice and build a new one.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
  setWindowTitle("Loading Program");
  Text1 = new QPlainTextEdit(this);
  Text1->setObjectName("Text1");
  Text1->setReadOnly(true);
  Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  place(Text1, 240, 240, 6015, 3015);
  progress_bar = new QProgressBar(this);
  progress_bar->setObjectName("progress_bar");
  place(progress_bar, 240, 3315, 6015, 195);
  progress_bar->hide();
  setGeometry(twips_rect(5130, 4395, 6555, 3390 + 360));
}

void FrmLoadPgm::start(const std::string& caption) {
  setWindowTitle(QString::fromStdString(cp1252_to_utf8(caption)));
  progress_bar->hide();
  replace_on_update_ = true;
  show();
}

void FrmLoadPgm::update(std::string_view appended) {
  QString text = QString::fromStdString(cp1252_to_utf8(appended));
  text.replace("\r\n", "\n");
  // appendPlainText starts a new paragraph itself, so "a\r\n" is cut to "a" to avoid a blank line.
  if (text.endsWith('\n')) text.chop(1);
  if (replace_on_update_) {
    Text1->setPlainText(text);
    replace_on_update_ = false;
  } else {
    Text1->appendPlainText(text);
  }
}

void FrmLoadPgm::progress(std::size_t done, std::size_t total) {
  // A total of 0 gives the range 0 to 0, which Qt draws as a busy indicator.
  progress_bar->setRange(0, static_cast<int>(total));
  progress_bar->setValue(static_cast<int>(done));
  progress_bar->show();
}

FrmLoadPgm& frm_load_pgm() {
  // Turns null when the window is deleted, so do not keep the returned reference beyond a possible
  // close.
  static QPointer<FrmLoadPgm> window;
  if (!window) window = new FrmLoadPgm();
  return *window;
}

}  // namespace vantrel
