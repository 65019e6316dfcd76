#include "support/KeyvaleKeysForDialog.h"

#include "support/KeyvaleKeyTurns.h"

#include <QDialog>

#ifdef KEYVALE_WITH_XCB

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <string.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Sees the X events Qt reads before Qt does, for as long as it lives, and may take a key from
// Qt. Key presses and releases share one layout and go to Key; every other event goes to Other.
class TXEventFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    TXEventFilter(QObject* parent, xcb_connection_t* connection)
        : QObject(parent), FXServerLink(connection)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~TXEventFilter() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }
    TXEventFilter(const TXEventFilter&) = delete;
    TXEventFilter& operator=(const TXEventFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) final
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const int kind = event->response_type & ~0x80;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) {
            Other(*event);
            return false;
        }
        return Key(*static_cast<xcb_key_press_event_t*>(message), kind == XCB_KEY_PRESS,
                   (event->response_type & 0x80) != 0, event->full_sequence);
    }

protected:
    // A key press or release, typed or sent by a program (sent), made by the server once it had
    // done the request numbered sequence; true takes it from Qt.
    virtual bool Key(xcb_key_press_event_t& key, bool press, bool sent, std::uint32_t sequence) = 0;
    virtual void Other(const xcb_generic_event_t&) {}

    xcb_connection_t* XServerLink() const { return FXServerLink; }

private:
    xcb_connection_t* FXServerLink;
};

// The X key events on their way to the blocked window are held, and sent to the dialog's own
// window once it has the focus: they come back from the X server as the dialog's keys, and Qt
// reads them as it reads any other. Keys typed while those are on their way are sent behind
// them, so that none overtakes another.
class TKeysForDialog final : public TXEventFilter
{
public:
    TKeysForDialog(QDialog& dialog, xcb_connection_t* connection)
        : TXEventFilter(&dialog, connection), FDialog(dialog)
    {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { SendHeld(); });
    }
    ~TKeysForDialog() override { WipeHeld(); }
    TKeysForDialog(const TKeysForDialog&) = delete;
    TKeysForDialog& operator=(const TKeysForDialog&) = delete;

private:
    // What was typed may be a password: no copy of a held key stays behind. An empty list has
    // no storage to wipe (its data() may be null, which explicit_bzero must not be given).
    void WipeHeld() noexcept
    {
        if (!FHeld.empty())
            explicit_bzero(FHeld.data(), FHeld.size() * sizeof(xcb_key_press_event_t));
    }

    bool Key(xcb_key_press_event_t& key, bool press, bool sent, std::uint32_t) override
    {
        if (sent && key.event == DialogWindow()) {
            // One of those sent to the dialog, back from the server.
            if (FOnTheirWay > 0)
                --FOnTheirWay;
            return false;
        }
        // Any other key sent through the server (one that waited its turn behind the command
        // that opened the dialog) is typing like those that come straight from the keyboard.

        // Keys the dialog gets itself wait while those held for it are not yet through.
        const bool waiting = !FHeld.empty() || FOnTheirWay > 0;
        if (!Blocks(key.event) && !(waiting && key.event == DialogWindow()))
            return false;
        // The release of a key pressed before the dialog came up (the Return that chose the
        // command) is not the user's typing for it: handed over, it would act in the dialog.
        if (press)
            FPressed.set(key.detail);
        else if (!FPressed.test(key.detail))
            return false;
        else
            FPressed.reset(key.detail);
        Hold(key);
        if (HasFocus()) {
            SendHeld();
        } else if (!FAskedForFocus) {
            FAskedForFocus = true;
            FDialog.activateWindow();
        }
        return true;
    }

    xcb_window_t DialogWindow() const { return static_cast<xcb_window_t>(FDialog.internalWinId()); }

    bool HasFocus() const
    {
        const QWindow* handle = FDialog.windowHandle();
        return handle != nullptr && QGuiApplication::focusWindow() == handle;
    }

    // True for the X window of a window the dialog blocks, while the dialog is the modal
    // window up and no popup holds the keys.
    bool Blocks(xcb_window_t window) const
    {
        if (!FDialog.isVisible() || QApplication::activeModalWidget() != &FDialog ||
            QApplication::activePopupWidget() != nullptr || window == DialogWindow())
            return false;
        const QWidget* widget = QWidget::find(static_cast<WId>(window));
        if (widget == nullptr)
            return false;
        for (const QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
            if (up == &FDialog)
                return false;
        }
        return true;
    }

    // Keeps the key; a list that has to grow leaves no copy behind in the memory it gives up.
    void Hold(const xcb_key_press_event_t& key)
    {
        if (FHeld.size() == FHeld.capacity()) {
            std::vector<xcb_key_press_event_t> larger;
            larger.reserve(std::max<std::size_t>(16, FHeld.capacity() * 2));
            larger.assign(FHeld.begin(), FHeld.end());
            WipeHeld();
            FHeld.swap(larger);
        }
        FHeld.push_back(key);
    }

    void SendHeld()
    {
        if (FHeld.empty() || !HasFocus())
            return;
        const xcb_window_t target = DialogWindow();
        for (xcb_key_press_event_t& key : FHeld) {
            key.event = target;
            key.child = XCB_NONE;
            // No event mask: the server hands the event to the client that made the window.
            xcb_send_event(XServerLink(), 0, target, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&key));
            ++FOnTheirWay;
        }
        xcb_flush(XServerLink());
        // What was typed may be a password: no copy of it stays behind once it is through.
        WipeHeld();
        FHeld.clear();
    }

    QDialog& FDialog;
    std::vector<xcb_key_press_event_t> FHeld;
    int FOnTheirWay = 0;
    bool FAskedForFocus = false;
    std::bitset<256> FPressed; // keys whose press was handed over, by key code
};

// Of the keys Qt reads in one go, only the first goes on at once; the others go round through
// the server and come back once what the first one started has run (see TKeyvaleKeyTurns). A
// dialog's own filter, installed later, sees every event first (Qt asks the filters installed
// last first), so the keys that come back for a window a dialog blocks are its to take.
class TKeysInTurn final : public TXEventFilter
{
public:
    explicit TKeysInTurn(xcb_connection_t* connection)
        : TXEventFilter(QCoreApplication::instance(), connection)
    {}

private:
    void Other(const xcb_generic_event_t& event) override { FTurns.Other(event.full_sequence); }

    bool Key(xcb_key_press_event_t& key, bool, bool sent, std::uint32_t sequence) override
    {
        switch (FTurns.Key(sequence, sent)) {
        case TKeyvaleKeyTurns::TStep::NotOurs:
            return false;
        case TKeyvaleKeyTurns::TStep::Deliver:
            AfterDelivery();
            return false;
        case TKeyvaleKeyTurns::TStep::SendRound:
            break;
        }
        // Unchanged, to the window it was for; no event mask: the server hands the event to the
        // client that made the window. The state field keeps the modifiers held when it was
        // typed, which Qt reads for keys sent this way.
        const xcb_void_cookie_t cookie =
            xcb_send_event(XServerLink(), 0, key.event, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&key));
        FTurns.SentRound(cookie.sequence);
        xcb_flush(XServerLink());
        // What was typed may be a password: Qt frees the event without reading it again.
        explicit_bzero(&key, sizeof(xcb_key_press_event_t));
        return true;
    }

    // Posted events run only once the window-system events read with the key have all been
    // delivered, in the loop of a dialog the key opened too.
    void AfterDelivery()
    {
        if (FDeliveryPending)
            return;
        FDeliveryPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FDeliveryPending = false;
                FTurns.Delivered();
            },
            Qt::QueuedConnection);
    }

    TKeyvaleKeyTurns FTurns;
    bool FDeliveryPending = false;
};

xcb_connection_t* XServerLink()
{
    const auto* x11 = qGuiApp != nullptr
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

void KeyvaleKeepKeysForDialog(QDialog& dialog)
{
    if (xcb_connection_t* connection = XServerLink())
        new TKeysForDialog(dialog, connection);
}

void KeyvaleKeysWaitTheirTurn()
{
    // One for the application: it goes with it.
    static QPointer<TKeysInTurn> installed;
    if (installed != nullptr)
        return;
    if (xcb_connection_t* connection = XServerLink())
        installed = new TKeysInTurn(connection);
}

#else

void KeyvaleKeepKeysForDialog(QDialog&) {}
void KeyvaleKeysWaitTheirTurn() {}

#endif
