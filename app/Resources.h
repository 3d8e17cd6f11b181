#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QMenu;

// The program's resources, by their numbers (app/Resource.h).

// Icon IDR_MAINFRAME in all its sizes; a null icon when it cannot be read.
QIcon LoadAppIcon(int id);

// The text of string `id`; empty for a string the program does not have.
QString LoadResourceString(int id);

// Appends the items of the first pop-up of menu `id` to `menu`: each command item's
// data is its command number; separators in their places. False for a menu the
// program does not have.
bool LoadPopupMenu(int id, QMenu& menu);

// The Qt resource path of picture `id`; empty for a picture the program does not have.
QString BitmapPath(int id);

// The caption font: a Song (Ming) face for Chinese text, 12 logical pixels high,
// drawn without anti-aliasing so that it comes out crisp, like the classic 12-pixel
// bitmap face. Its size is in pixels of the back buffer, which are device pixels:
// 12 × `ratio`, the screen's device pixel ratio, rounded.
QFont CreateCaptionFont(qreal ratio = 1.0);

// The caption's cell height in back-buffer pixels at device pixel ratio `ratio`.
int CaptionPixelSize(qreal ratio);
