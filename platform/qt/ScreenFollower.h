#pragma once

#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

// Keeps a top-level window over the primary screen as the screens change: the
// window covers the primary screen (the geometry first, then the full-screen state),
// follows the size the window system actually gives it, and is made anew where the
// window system keeps it at a stale pixel ratio. Window-manager differences are
// handled here, so that the window itself only draws.
//
// `fit` runs after each change has been followed: the window makes its frame for
// its new size (and asks for a paint). `recreate` destroys the window system's window
// (QWidget::destroy, which only the window can call); it is shown again afterwards.
class CScreenFollower : public QObject {
 public:
  CScreenFollower(QWidget& window, std::function<void()> fit, std::function<void()> recreate);
  ~CScreenFollower() override;

  // Covers the primary screen and starts following the screens' signals. Call once,
  // before the window is shown.
  void Start();

  // A change of the screens: the primary screen's geometry or pixel ratio changed,
  // another screen became the primary one, or the window was moved to another
  // screen. The window takes the window system's size, covers the primary screen
  // again, `fit` runs, and a stale ratio remakes the window. Reached through the
  // screen signals (coalesced, after the event that reported the change) and by
  // calling it.
  void Follow();

  // Run at each paint: a change the screens did not signal (Qt reports no change of
  // the pixel ratio alone on some platforms) is followed once the paint is over.
  void FollowWhenStale();

  // True once after the window was made anew (its hiding ended the window's modal
  // loop, which is to run on).
  bool TakeRemapped();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Covers the primary screen: the geometry first, then the full-screen state (kept
  // off while a dialog holds the window out of it, see ExecModal).
  void Cover();
  // Follows the primary screen's signals; called again when another screen becomes
  // the primary one.
  void WatchPrimaryScreen();
  // Runs Follow once the current event has been handled; several changes reported
  // together give one run.
  void Post();
  // True when the window system still has the window at another pixel ratio than
  // the primary screen's, which the window covers. Qt's Wayland platform takes a
  // surface's buffer scale from the output when the surface enters it, and keeps it
  // when the output's scale changes later: the compositor then magnifies every frame
  // of the window, however sharp the back buffer.
  bool WindowRatioIsStale() const;
  // The window's geometry as the window system has it. Qt's widget keeps the size
  // it asked for when the window manager answers with the size the window already
  // had (xfwm4 does so when the monitors change while it places a full-screen
  // window): the part of the window beyond the widget's size is then never drawn.
  QRect WindowSystemGeometry() const;
  // True when the widget's size is not the window system's; Follow makes it so,
  // once for each such size.
  bool WidgetSizeIsStale() const;
  // Makes the window system's window anew, which takes the screen's present ratio.
  void RemapWindow();

  // A placement asked of the window system by Cover.
  struct Request {
    const QScreen* screen;
    QRect geometry;
    bool bFullScreen;
    bool operator==(const Request&) const = default;
  };

  QWidget& m_window;
  std::function<void()> m_fit;
  std::function<void()> m_recreate;
  std::optional<Request> m_asked;                      // the last placement asked for
  QRect m_rcAnsweredPlace;                             // a place off the primary screen already answered with a request
  bool m_bStarted = false;                             // Start has run
  bool m_bPending = false;                             // a posted Follow has not run yet
  bool m_bRemapped = false;                            // RemapWindow hid the window
  QSize m_szFollowed;                                  // the window system's size the widget was last resized to
  qreal m_dRemapRatio = 0;                             // the screen's ratio at the last RemapWindow
  std::vector<QMetaObject::Connection> m_screenWatch;  // to the primary screen's signals
};
