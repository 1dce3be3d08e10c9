/*
 * Draws configuration pictures from SVG resources named by picture id at a requested square size,
 * and turns string-table ids into QString text.
 */
#include "console/config/ui/pictures.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <string>

#include "console/core/files/string_table.h"

// The pictures live in this static library: their resource is registered by hand.
static void InitConfigPictures() { Q_INIT_RESOURCE(config_pictures); }

namespace vmr::console::config::ui {

QPixmap ConfigPixmap(int32_t id, int size) {
  // The local static registers the library's resource once, on first use, before any path is
  // looked up.
  static const bool registered = (InitConfigPictures(), true);
  (void)registered;
  const QString path = QStringLiteral(":/config/%1.svg").arg(id);
  // An id with no SVG gives a null pixmap.
  if (!QFile::exists(path)) return {};
  QSvgRenderer renderer(path);
  QPixmap pixmap(size, size);
  // A new QPixmap's contents are undefined, so it is cleared to transparent before the SVG is
  // drawn over it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QIcon ConfigIcon(int32_t id) {
  const QPixmap p = ConfigPixmap(id, 32);
  return p.isNull() ? QIcon() : QIcon(p);
}

QString Text(uint32_t id) {
  const std::string_view t = ConsoleString(id);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

}  // namespace vmr::console::config::ui
