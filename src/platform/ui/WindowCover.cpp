/*
 * Follows the visibility of one X11 window. The constructor asks the X server for visibility
 * events and installs a native event filter on the application, which turns them into FCovered and
 * the changed signal. Where no X11 connection is found, no filter is installed and FCovered stays
 * false.
 */
#include "WindowCover.h"

#include <QGuiApplication>
#include <QWindow>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define WENDLE_HAVE_XCB 1
#endif

TWindowCover::TWindowCover(QWindow& window) : QObject(&window), FWindow(&window)
{
#ifdef WENDLE_HAVE_XCB
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection())
    return;
  xcb_connection_t* c = x11->connection();
  const auto id = xcb_window_t(window.winId());
  // Add visibility changes to what Qt asked the server for.
  xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  if (!a)
    return;
  // The server replaces this client's whole mask, so leaving out the old bits would cut Qt off
  // from its events.
  const uint32_t mask = a->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  free(a);
  xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  FNativeId = id;
  qGuiApp->installNativeEventFilter(this);
#endif
}

TWindowCover::~TWindowCover()
{
  if (FNativeId && qGuiApp)
    qGuiApp->removeNativeEventFilter(this);
}

bool TWindowCover::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef WENDLE_HAVE_XCB
  if (!FNativeId || eventType != "xcb_generic_event_t")
    return false;
  const auto* e = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event sent by another client.
  if ((e->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY)
    return false;
  const auto* v = reinterpret_cast<const xcb_visibility_notify_event_t*>(e);
  if (v->window != FNativeId)
    return false;
  const bool covered = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
  // Partly covered and fully visible both count as uncovered, so a change between them emits
  // nothing.
  if (covered != FCovered) {
    FCovered = covered;
    emit changed(covered);
  }
#else
  Q_UNUSED(eventType);
  Q_UNUSED(message);
#endif
  return false;
}
