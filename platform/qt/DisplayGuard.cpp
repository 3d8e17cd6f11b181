#include "platform/qt/DisplayGuard.h"

#include <unistd.h>

#include <QByteArray>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The guard Qt's messages go to; set while one is active.
CDisplayGuard* g_pActive = nullptr;

// Qt's own lines on loading its platform plugins: they name the plugin that failed,
// not why; the plugin's own messages say why.
constexpr char kPluginCategory[] = "qt.qpa.plugin";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

CDisplayGuard::CDisplayGuard() {
  g_pActive = this;
  m_bActive = true;
  m_previous = qInstallMessageHandler(&CDisplayGuard::Handler);
}

CDisplayGuard::~CDisplayGuard() {
  Release();
}

void CDisplayGuard::Release() {
  if (!m_bActive) return;
  m_bActive = false;
  qInstallMessageHandler(m_previous);
  g_pActive = nullptr;
  for (const Held& held : std::exchange(m_held, {})) {
    const QMessageLogContext context(nullptr, 0, nullptr, held.category.c_str());
    if (m_previous != nullptr) {
      m_previous(held.type, context, held.text);
    } else {
      std::fprintf(stderr, "%s\n", held.text.toLocal8Bit().constData());
    }
  }
}

void CDisplayGuard::Handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  CDisplayGuard* guard = g_pActive;
  if (guard == nullptr) return;
  const std::string category = context.category != nullptr ? context.category : "";
  if (type != QtFatalMsg) {
    guard->m_held.push_back(Held{type, category, text});
    return;
  }

  // No platform could start. The reason: no display named at all, or what the
  // platform plugins said while they tried to connect.
  QString reason;
  if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    reason = QStringLiteral("no display is named (DISPLAY and WAYLAND_DISPLAY are not set)");
  } else {
    QStringList said;
    QStringList plugin;
    for (const Held& held : guard->m_held) {
      if (held.type == QtDebugMsg || held.type == QtInfoMsg) continue;
      (held.category == kPluginCategory ? plugin : said) << held.text.simplified();
    }
    if (said.isEmpty()) said = plugin;
    reason = said.isEmpty() ? QStringLiteral("no window system platform could be started") : said.join("; ");
  }
  const QByteArray line = QStringLiteral("velmora: cannot open a display: %1\n").arg(reason).toLocal8Bit();
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
  _exit(kExitNoDisplay);
}
