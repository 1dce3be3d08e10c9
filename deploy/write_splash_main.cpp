// Build step: draws the console's splash picture into the bitmap file given
// ("vmr.bmp" of share/vmr), which the console's splash reads. Not installed.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "console/monitor/ui/pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vmr_write_splash FILE\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  // Run where no "vmr.bmp" lies, so the drawn picture is the one written.
  const QImage picture = vmr::console::ui::SplashPicture().toImage().convertToFormat(QImage::Format_RGB888);
  return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[1]), "BMP") ? 0 : 1;
}
