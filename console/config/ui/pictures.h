// The configuration window's pictures: one SVG per picture id (the tree and list
// pictures of the physical and logical sets, and the two tab pictures), drawn by
// Qt's SVG module from the resource ":/config/<id>.svg".
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <cstdint>

namespace vmr::console::config::ui {

// A null pixmap for an id that has no picture (the control then shows none).
QPixmap ConfigPixmap(int32_t id, int size = 16);
QIcon ConfigIcon(int32_t id);
// The text of a string-table id.
QString Text(uint32_t id);

}  // namespace vmr::console::config::ui
