#include "app/Resources.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/Resource.h"

// Registers the resources compiled into the window library. A static library's
// resources are not registered by themselves; this runs once, before the first use.
static void RegisterResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(velmora);
    return true;
  }();
  static_cast<void>(registered);
}

namespace {

// One entry of a menu; a null text is a separator.
struct MenuItem {
  int command;
  const char* text;
};

// Menu IDR_CONTEXT_MENU, its one pop-up, top to bottom. The letter after "&" is
// shown underlined, not as "&", and chooses its item while the menu is open.
constexpr std::array<MenuItem, 6> kContextMenu{{
    {ID_OPEN_FOLDER, "打开(&O)"},
    {ID_GOTO, "定位到...(&G)"},
    {0, nullptr},
    {ID_ABOUT, "关于Velmora(&A)"},
    {0, nullptr},
    {ID_EXIT, "退出(&Q)"},
}};

// The caption's cell height in logical pixels.
constexpr int kCaptionLogicalPixels = 12;

constexpr std::array<int, 7> kIconSizes{16, 24, 32, 48, 64, 128, 256};

}  // namespace

QIcon LoadAppIcon(int id) {
  QIcon icon;
  if (id != IDR_MAINFRAME) {
    return icon;
  }
  RegisterResources();
  for (const int size : kIconSizes) {
    icon.addFile(QStringLiteral(":/velmora/icon-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

QString LoadResourceString(int id) {
  if (id == IDS_ABOUTBOX) {
    return QStringLiteral("关于 Velmora(&A)...");
  }
  return QString();
}

bool LoadPopupMenu(int id, QMenu& menu) {
  if (id != IDR_CONTEXT_MENU) {
    return false;
  }
  for (const MenuItem& item : kContextMenu) {
    if (item.text == nullptr) {
      menu.addSeparator();
    } else {
      menu.addAction(QString::fromUtf8(item.text))->setData(item.command);
    }
  }
  return true;
}

QString BitmapPath(int id) {
  if (id != IDB_BACKGROUND) {
    return QString();
  }
  RegisterResources();
  return QStringLiteral(":/velmora/background.bmp");
}

int CaptionPixelSize(qreal ratio) {
  return std::max(1, static_cast<int>(std::lround(kCaptionLogicalPixels * ratio)));
}

QFont CreateCaptionFont(qreal ratio) {
  QFont font;
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")});
  font.setPixelSize(CaptionPixelSize(ratio));
  font.setWeight(QFont::Normal);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}
