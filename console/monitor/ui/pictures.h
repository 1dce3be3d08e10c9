// The console's pictures, drawn for it as SVG files in the Qt resource /pictures:
// one per picture id (server states large and small, event severities, read marks,
// the application and tray icon, the splash picture).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <filesystem>
#include <vector>

namespace vmr::console::ui {

// The icon of picture id `id` (e.g. 310 a responding server, 417 an informational
// event, 291 the application); a null icon for an id the set does not hold.
QIcon Picture(int id);
// The toolbar picture of a window command (e.g. 32779 Add Server).
QIcon ToolPicture(uint32_t command);
// Read mark 1 (read) or 2 (unread) of the event lists, 16 x 16.
QPixmap MarkPicture(int mark);
// State image 1 (not marked) or 2 (marked) of the server list, 16 x 16.
QPixmap ServerMarkPicture(int mark);

// A list row's state image stands in front of its picture: the state image at the
// left, bottom-aligned, then a gap, then the picture. A view finds the state image
// within the drawn picture through these.
inline constexpr int kStateImageSize = 16;
inline constexpr int kStateImageGap = 4;
QPixmap StatedPicture(const QPixmap& state, const QPixmap& picture);

// Mark and severity side by side, as an event row starts.
QPixmap EventRowPicture(int mark, int severity_picture);
// Mark and state picture `picture_id` (`size` pixels square), as a server item starts.
QPixmap ServerRowPicture(int mark, int picture_id, int size);
// The splash picture: "vmr.bmp" from the first of `folders` that holds one (the
// working directory when none are given), else the one drawn for the console.
QPixmap SplashPicture(const std::vector<std::filesystem::path>& folders = {"."});

// A table text as a QString.
QString Tr(uint32_t id);
QString FromStd(const std::string& s);

}  // namespace vmr::console::ui
