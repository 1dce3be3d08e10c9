/*
 * Loads the console's pictures from the compiled-in resource and composes the row decorations the
 * item models show. Picture caches each icon by id, including ids with no file. ToolPicture,
 * MarkPicture and ServerMarkPicture load their files on each call. StatedPicture places a state
 * image in front of a picture, and EventRowPicture and ServerRowPicture cache those compositions
 * by a numeric key. Every loader first makes sure the resource is registered. The file also holds
 * the UTF-8 conversions Tr and FromStd used by the windows.
 */
#include "console/monitor/ui/pictures.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <algorithm>

#include "console/core/files/bitmap_file.h"
#include "console/core/files/string_table.h"

// The pictures live in a static library: its resource must be registered by hand.
static void RegisterPictures() {
  // A function-local static runs its initializer once, so the resource is registered on the first
  // call only.
  static const bool done = [] {
    Q_INIT_RESOURCE(pictures);
    return true;
  }();
  (void)done;
}

namespace vmr::console::ui {

QIcon Picture(int id) {
  RegisterPictures();
  // Ids with no file are cached as null icons too, so the existence check runs once per id.
  static QHash<int, QIcon> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return *it;
  const QString path = QStringLiteral(":/pictures/icon_%1.svg").arg(id);
  // A missing file yields a null QIcon instead of an icon that draws nothing.
  QIcon icon = QFile::exists(path) ? QIcon(path) : QIcon();
  cache.insert(id, icon);
  return icon;
}

QIcon ToolPicture(uint32_t command) {
  RegisterPictures();
  // Not cached: each call checks for and loads the command's tool file.
  const QString path = QStringLiteral(":/pictures/tool_%1.svg").arg(command);
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

QPixmap MarkPicture(int mark) {
  RegisterPictures();
  return QIcon(QStringLiteral(":/pictures/mark_497_%1.svg").arg(mark)).pixmap(16, 16);
}

QPixmap ServerMarkPicture(int mark) {
  RegisterPictures();
  return QIcon(QStringLiteral(":/pictures/server_mark_%1.svg").arg(mark))
      .pixmap(kStateImageSize, kStateImageSize);
}

QPixmap StatedPicture(const QPixmap& state, const QPixmap& picture) {
  // Both images are bottom-aligned on a canvas as tall as the taller one. For a 32-pixel picture
  // with a shorter state image, the state image is drawn at y = 32 − kStateImageSize and the
  // picture at y = 0.
  const int height = std::max(kStateImageSize, picture.height());
  QPixmap out(kStateImageSize + kStateImageGap + picture.width(), height);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawPixmap(0, height - kStateImageSize, state);
  p.drawPixmap(kStateImageSize + kStateImageGap, height - picture.height(), picture);
  p.end();
  return out;
}

QPixmap EventRowPicture(int mark, int severity_picture) {
  static QHash<int, QPixmap> cache;
  // Key = mark × 1000 + picture id; mark 2 with picture 5 gives 2005. Keys stay distinct while
  // picture ids are below 1000.
  const int key = mark * 1000 + severity_picture;
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  QPixmap out = StatedPicture(MarkPicture(mark), Picture(severity_picture).pixmap(16, 16));
  cache.insert(key, out);
  return out;
}

QPixmap ServerRowPicture(int mark, int picture_id, int size) {
  static QHash<qint64, QPixmap> cache;
  // Key = (mark × 100000 + picture id) × 1000 + size. Mark 2, picture 7 and size 32 give
  // 200007032; keys stay distinct while ids are below 100000 and sizes below 1000.
  const qint64 key = (qint64{mark} * 100000 + picture_id) * 1000 + size;
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  QPixmap out = StatedPicture(ServerMarkPicture(mark), Picture(picture_id).pixmap(size, size));
  cache.insert(key, out);
  return out;
}

QPixmap SplashPicture(const std::vector<std::filesystem::path>& folders) {
  RegisterPictures();
  // Folders are searched in order for "vmr.bmp". Only the first folder that has the file is tried:
  // if reading or decoding fails, the loop stops and the drawn splash is used.
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path path = folder / "vmr.bmp";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // Read through the checked bitmap reader: a damaged or hostile file is refused
    // before any pixel is decoded, and the drawn picture stands in.
    QPixmap file;
    // The bytes are decoded as BMP only after the bitmap reader has accepted the file.
    if (const auto read = bitmap::ReadBitmapFile(path.string());
        read && file.loadFromData(reinterpret_cast<const uchar*>(read->bytes.data()),
                                  static_cast<uint>(read->bytes.size()), "BMP"))
      return file;
    break;
  }
  return QIcon(QStringLiteral(":/pictures/splash.svg")).pixmap(480, 240);
}

QString Tr(uint32_t id) {
  // Converts with the view's explicit length, so text that does not end in a null byte converts
  // correctly.
  const std::string_view t = ConsoleString(id);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

QString FromStd(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace vmr::console::ui
