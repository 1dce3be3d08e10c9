#include "console/monitor/ui/pictures.h"

#include <QFile>
#include <QHash>
#include <QPainter>

#include "console/core/files/string_table.h"

// The pictures live in a static library: its resource must be registered by hand.
static void RegisterPictures() {
  static const bool done = [] {
    Q_INIT_RESOURCE(pictures);
    return true;
  }();
  (void)done;
}

namespace vmr::console::ui {

QIcon Picture(int id) {
  RegisterPictures();
  static QHash<int, QIcon> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return *it;
  const QString path = QStringLiteral(":/pictures/icon_%1.svg").arg(id);
  QIcon icon = QFile::exists(path) ? QIcon(path) : QIcon();
  cache.insert(id, icon);
  return icon;
}

QIcon ToolPicture(uint32_t command) {
  RegisterPictures();
  const QString path = QStringLiteral(":/pictures/tool_%1.svg").arg(command);
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

QPixmap MarkPicture(int mark) {
  RegisterPictures();
  return QIcon(QStringLiteral(":/pictures/mark_497_%1.svg").arg(mark)).pixmap(16, 16);
}

QPixmap EventRowPicture(int mark, int severity_picture) {
  static QHash<int, QPixmap> cache;
  const int key = mark * 1000 + severity_picture;
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  QPixmap out(36, 16);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawPixmap(0, 0, MarkPicture(mark));
  p.drawPixmap(20, 0, Picture(severity_picture).pixmap(16, 16));
  p.end();
  cache.insert(key, out);
  return out;
}

QPixmap SplashPicture() {
  RegisterPictures();
  QPixmap file(QStringLiteral("vmr.bmp"));
  if (!file.isNull()) return file;
  return QIcon(QStringLiteral(":/pictures/splash.svg")).pixmap(480, 240);
}

QString Tr(uint32_t id) {
  const std::string_view t = ConsoleString(id);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

QString FromStd(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace vmr::console::ui
