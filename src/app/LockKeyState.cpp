#include "app/LockKeyState.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <cstdlib>
#include <cstring>

#ifdef KORVEL_HAVE_XKB
#include <xcb/xcb.h>
// The extension's header names a structure member after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#endif

LockKeyState::LockKeyState(QObject* parent)
    : QObject(parent)
{
#ifdef KORVEL_HAVE_XKB
    // Only the xcb platform's own connection carries the keyboard's events.
    if (!qGuiApp || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    xcb_xkb_use_extension_reply_t* use
        = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!supported || !ext || !ext->present)
        return;
    m_xkbEvent = ext->first_event;
    const char* names[] = { "Caps Lock", "Num Lock", "Scroll Lock" };
    for (size_t i = 0; i < m_atoms.size(); ++i) {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]), nullptr);
        m_atoms[i] = atom ? atom->atom : XCB_ATOM_NONE;
        std::free(atom);
    }
    // Only the indicator events are added to what the connection already
    // listens to; Qt's own choice of keyboard events stays as it is.
    xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY, 0,
        XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY, 0, 0, nullptr);
    xcb_flush(c);
    m_connection = c;
    QCoreApplication::instance()->installNativeEventFilter(this);
    Refresh();
#endif
}

LockKeyState::~LockKeyState()
{
    if (m_connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void LockKeyState::Refresh()
{
    m_refreshQueued = false;
#ifdef KORVEL_HAVE_XKB
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    if (!c)
        return;
    std::array<xcb_xkb_get_named_indicator_cookie_t, 3> cookies;
    for (size_t i = 0; i < cookies.size(); ++i)
        cookies[i] = xcb_xkb_get_named_indicator(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
            XCB_XKB_ID_DFLT_XI_ID, m_atoms[i]);
    std::array<bool, 3> on {};
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_xkb_get_named_indicator_reply_t* reply = xcb_xkb_get_named_indicator_reply(c, cookies[i], &error);
        // An indicator the keyboard map does not name is not known to be on.
        on[i] = reply && reply->found && reply->on;
        std::free(reply);
        std::free(error);
    }
    if (on != m_on) {
        m_on = on;
        emit changed();
    }
#endif
}

bool LockKeyState::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef KORVEL_HAVE_XKB
    if (eventType != "xcb_generic_event_t" || !m_connection)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Every keyboard-extension event shares one code; the second byte says which.
    if ((event->response_type & 0x7F) == m_xkbEvent && event->pad0 == XCB_XKB_INDICATOR_STATE_NOTIFY
        && !m_refreshQueued) {
        // Asked again from the event loop, not from inside the event's dispatch.
        m_refreshQueued = true;
        QMetaObject::invokeMethod(this, &LockKeyState::Refresh, Qt::QueuedConnection);
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}
