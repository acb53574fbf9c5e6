#pragma once

#include <QBoxLayout>
#include <QPointer>
#include <QWidget>

#include <functional>

class QFrame;
class QProgressBar;
class QPushButton;
class QLabel;

namespace kovira {

class OverlayRoot;

// The modal dialog: a dimmed backdrop over the window with a centred card — a header with the
// title and a close button, a scrolling body and, when given, a footer with its actions on the
// right. The backdrop, the close button and Escape ask the owner to close (closeRequested);
// the owner decides. No nested event loop: it is an overlay of the window.
class ModalDialog : public QWidget
{
    Q_OBJECT
public:
    enum class Size
    {
        Small = 400,
        Medium = 580,
        Large = 720
    };

    ModalDialog(OverlayRoot* root, const QString& title, Size size = Size::Medium);

    QWidget* body() const { return m_body; }
    QVBoxLayout* bodyLayout() const { return m_bodyLayout; }
    // Adds a footer (right-aligned) the first time it is asked for.
    QHBoxLayout* footer();
    // Long work shown in the body: a hint, a progress bar (0 to 1000, objectName `barName`) and
    // a Cancel in the footer; Cancel and closing the dialog run `cancel`.
    QProgressBar* addProgress(const QString& hint, const QString& barName, const std::function<void()>& cancel);
    void setTitle(const QString& title);
    // "Cancel" (closes the dialog) and the main action at the right of the footer; the close
    // button, the backdrop and Escape close it too.
    std::pair<QPushButton*, QPushButton*>
    addButtons(const QString& actionText, const QString& actionName, const char* kind = "primary");

    // A primary footer button that closes the dialog; it, the close button, the backdrop and
    // Escape all close it and emit finished().
    QPushButton* addDoneButton(const QString& text, const QString& objectName);

    void open();
    // When the dialog closes, focus goes back to `widget` (a question asked over a screen hands
    // the keys back to the field the user was in), unless another dialog is on top by then.
    void returnFocusTo(QWidget* widget);

    // The screen this dialog belongs to: the dialog lives in the window's overlay, but goes when
    // its owner goes (its buttons reach into the owner). Logging out deletes it too; holders
    // keep it in a QPointer.
    void setOwner(QObject* owner);

    // The dialog on top in `window`, if one is open. While one is, focus stays inside it (Tab and
    // Shift+Tab go round its own fields) and no key reaches the screen behind it.
    static ModalDialog* topIn(const QWidget* window);
    // Whether `widget` belongs to an open dialog (a key typed there is the dialog's business).
    static bool isInsideDialog(const QWidget* widget);

signals:
    void closeRequested();
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCard();

    OverlayRoot* m_root;
    Size m_size;
    QFrame* m_card;
    QWidget* m_header;
    QLabel* m_title;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QWidget* m_footer = nullptr;
    QHBoxLayout* m_footerLayout = nullptr;
    QVBoxLayout* m_cardLayout;
    QPointer<QWidget> m_returnFocus;
};

} // namespace kovira
