// Writes the program's icon as PNG files for the desktop's icon theme, one
// per size: OUT_DIR/SIZE.png. The icon itself is drawn by program_icon_pixmap.
//   vantrel-icon-pngs OUT_DIR SIZE...

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "gui/widgets/program_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vantrel-icon-pngs OUT_DIR SIZE...\n");
    return 2;
  }
  // Drawing needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString file = out.filePath(QString::number(size) + ".png");
    if (size <= 0 || !vantrel::program_icon_pixmap(size).save(file, "PNG")) {
      std::fprintf(stderr, "vantrel-icon-pngs: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
