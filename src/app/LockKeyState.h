#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <array>

// Whether Caps Lock, Num Lock and Scroll Lock are on, as far as the window
// system tells. On X11 the keyboard extension names its indicators and
// announces every change; elsewhere (and for an indicator the keyboard map
// does not have) the state is unknown, which reads as off.
class LockKeyState : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum Lock { Caps, Num, Scroll };

    explicit LockKeyState(QObject* parent = nullptr);
    ~LockKeyState() override;

    // True only when the window system says the lock is on.
    bool IsOn(Lock lock) const { return m_on[lock]; }
    // Whether the window system tells at all.
    bool IsKnown() const { return m_connection != nullptr; }
    // Asks the window system again; emits changed when anything differs.
    void Refresh();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void changed();

private:
    void* m_connection = nullptr; // the X connection, while the keyboard extension answers
    unsigned m_xkbEvent = 0; // the extension's event code
    std::array<unsigned, 3> m_atoms {}; // the indicators' names
    std::array<bool, 3> m_on {};
    bool m_refreshQueued = false;
};
